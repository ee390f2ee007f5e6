// The run of instance-remover. Everything that can be checked is checked
// before the first thing is removed, and the steps go in an order that a
// rerun can finish when one of them fails or the run is cut short: the
// registration first (its note stays in the instance directory until the
// end), then the process, then the files.
#include "remover/Driver.h"

#include "platform/admin.h"
#include "remover/AnswerText.h"
#include "remover/CgiEnv.h"
#include "remover/InstanceCheck.h"
#include "remover/InstanceEntries.h"
#include "remover/RemoveDirectory.h"
#include "remover/RunSignals.h"
#include "setup/text/ShownText.h"
#include "remover/StopCheck.h"
#include "remover/Usage.h"
#include "remover/UninstallEnv.h"
#include "setup/ldap/Ldap.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kNothingDone = "nothing was stopped or removed";

// One line on standard error and the run's one status line.
int fail(const Said& reason, const std::string& consequence) {
    holdEndingSignals();
    fprintf(stderr, "Error: %s; %s\n", reason.plain().c_str(), consequence.c_str());
    fflush(stderr);
    printf("VRC_ErrInfo: %s\n", forAnswer(reason).c_str());
    printf("VRC_STATUS: %d\n", 1);
    fflush(stdout);
    return 1;
}

// Command-line mode's own messages: its answer is plain text.
int fail(const std::string& reason, const std::string& consequence) { return fail(Said(reason), consequence); }
int fail(const char* reason, const std::string& consequence) { return fail(Said(reason), consequence); }

// The answer file's own refusal is on standard error already.
int refused(const char* answerFile) {
    holdEndingSignals();
    printf("VRC_ErrInfo: the answer file %s cannot be used\n", forAnswer(taken(answerFile)).c_str());
    printf("VRC_STATUS: %d\n", 1);
    fflush(stdout);
    return 1;
}

// What command-line mode needs from the answer file itself: an inherited
// environment must never choose what is removed.
std::string missingKey(const UninstallAnswers& a) {
    if (!a.haveIdentifier)
        return "ServerIdentifier";
    if (!a.haveServerRoot)
        return "ServerRoot";
    if (!a.haveMachineName)
        return "FullMachineName";
    if (!a.haveUser || a.user.empty())
        return "ConfigDirectoryAdminID";
    if (!a.havePassword || a.password.empty())
        return "ConfigDirectoryAdminPwd";
    return std::string();
}

bool isLinkToDirectory(const char* path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && _is_directory(path);
}

// The instance that the request names, and its directory.
struct Target {
    std::string name;
    std::string root;
};

// Command-line mode: the answer file, read and checked without changing
// anything. 0, or the run's exit status after the report.
[[nodiscard]] int readAnswerFile(const char* answerFile, UninstallAnswers& answers) {
    // Only a test that it opens; without blocking, as a FIFO would.
    int fd = open(answerFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        holdEndingSignals();
        ds_report_error(3, answerFile, "This file could not be opened.  A valid file must be given.");
        return 1;
    }
    close(fd);
    int rc = readUninstallAnswers(answerFile, answers);
    if (rc == UNINST_REFUSED)
        return refused(answerFile);
    if (rc != 0)
        return fail("the answer file " + taken(answerFile) + " could not be read", kNothingDone);
    std::string missing = missingKey(answers);
    if (!missing.empty())
        return fail("the answer file " + taken(answerFile) + " has no " + Said(missing), kNothingDone);
    if (answers.timeoutSeconds > 0)
        ldapSetTimeout(answers.timeoutSeconds);
    return 0;
}

// Everything about the target that can be checked before the first thing
// is removed, the stop's lookup of the pid file included. 0, or the run's
// exit status after the report.
[[nodiscard]] int checkTarget(Target& target) {
    const char* name = ds_get_cgi_var("InstanceName");
    size_t nameLength = name ? cgiVarLength("InstanceName", name) : 0;
    if (!name) {
        name = ds_get_server_name();
        nameLength = name ? strlen(name) : 0;
    }
    if (!name)
        return fail("the request names no instance", kNothingDone);
    Said why = checkInstanceTarget(name, nameLength, ds_get_server_name(), getenv("WARBLET_ROOT"));
    if (!why.empty())
        return fail(why, kNothingDone);
    target.name = name;
    const char* installRoot = ds_get_install_root();
    target.root = installRoot ? installRoot : "";
    if (target.root.empty())
        return fail("the instance " + taken(target.name) + " has no usable directory", kNothingDone);
    if (isLinkToDirectory(target.root.c_str()))
        return fail(taken(target.root) + " is a link to a directory, not an instance directory", kNothingDone);
    std::string refusal;
    if (!canTellWhetherInstanceRuns(refusal))
        return fail("the server " + taken(target.name) + " cannot be stopped safely: " + taken(refusal), kNothingDone);
    return 0;
}

// Command-line mode: takes the registration out of the configuration
// directory; 0 when it is gone (or was never there), else the run's exit
// status after the report.
[[nodiscard]] int removeRegistration(const UninstallAnswers& a, const Target& target) {
    const std::string& name = target.name;
    std::string stays = "the registration of " + name + " stays in the configuration directory";
    std::vector<std::string> messages;
    AnsweredRegistration outcome = removeAnsweredRegistration(a, target.root, messages);
    writeRegistrationMessages(messages);
    switch (outcome) {
    case AnsweredRegistration::Removed:
    case AnsweredRegistration::NotRegistered:
        return 0;
    case AnsweredRegistration::Unreachable:
        return fail(stays + " (it could not be reached as the administrator)", kNothingDone);
    case AnsweredRegistration::Kept:
        return fail(stays, kNothingDone);
    case AnsweredRegistration::KeptInPart:
        break;
    }
    return fail(stays + " in part", "the process and the files of " + name + " are left in place");
}

// 0 when the instance's process has ended or none was running.
[[nodiscard]] int stopInstance(const Target& target) {
    int down = ds_bring_down_server();
    if (down != 0 && down != -3)
        return fail("could not stop the server " + taken(target.name) + ": error = " + Said(std::to_string(down)),
                    "its files are left in place");
    return 0;
}

// 0 when nothing of the instance's directory is left but, when it is a mount
// point, the emptied directory itself (keptMount is set then).
[[nodiscard]] int removeFiles(const Target& target, bool& keptMount) {
    const std::string& root = target.root;
    TreeProblems problems;
    TreeRemoval outcome = removeInstanceTree(root.c_str(), problems);
    reportTreeProblems(problems);
    switch (outcome) {
    case TreeRemoval::Gone:
    case TreeRemoval::NotADirectory:
        break;
    case TreeRemoval::EmptiedMountPoint:
        keptMount = true;
        break;
    case TreeRemoval::RootIsLink:
        return fail(taken(root) + " is a link to a directory, not an instance directory", "its files are left in place");
    case TreeRemoval::Incomplete:
        return fail("files of the server " + taken(target.name) + " stay below " + taken(root), "the rest was removed");
    }
    return 0;
}

int reportRemoved(const Target& target, bool keptMount) {
    holdEndingSignals();
    printf("Server %s was successfully removed\n", forAnswer(taken(target.name)).c_str());
    fflush(stdout);
    Said kept;
    if (keptMount) {
        // its own file system: the directory is where it is mounted, not part of the instance
        kept = taken(target.root) + " is a mount point: everything below it was removed and it stays in place";
        fprintf(stderr, "Note: %s\n", kept.plain().c_str());
        fflush(stderr);
    }
    rpt_success(forAnswer(kept).c_str());
    return 0;
}

}  // namespace

// In command-line mode the driver does not hand the answer file to the
// bridge ds_uninst_set_cgi_env, which would also remove the registration
// before anything is checked: it takes the bridge's steps one by one, and
// removes the registration as a step of its own once the target has passed
// every check.
int instanceRemoverMain(int argc, char** argv) {
    // A directory server that closes the connection must give an error, not
    // end the run between two of its steps.
    signal(SIGPIPE, SIG_IGN);
    const char* first = argc > 1 ? argv[1] : "";
    if (!getenv("REQUEST_METHOD") && (strcmp(first, "-h") == 0 || strcmp(first, "--help") == 0)) {
        printUsage(stdout);
        return 0;
    }
    // without its file, -f is a mistake of the caller, never a CGI request
    if (argc == 2 && strncmp(first, "-f", 2) == 0) {
        int rc = fail("-f needs the path of an answer file", kNothingDone);
        printUsage(stderr);
        return rc;
    }
    bool commandLine = argc > 2 && strncmp(first, "-f", 2) == 0;
    UninstallAnswers answers;
    if (commandLine) {
        catchEndingSignals();
        if (int rc = readAnswerFile(argv[2], answers))
            return rc;
        setUninstallEnv(answers);
    } else {
        fputs("Content-type: text/html\n\n", stdout);
        fflush(stdout);
        setAnswerIsHtml(true);
        // after the header: the signal's lines are part of the answer
        catchEndingSignals();
    }
    if (init_ds_env() != 0)
        return 1;
    Target target;
    if (int rc = checkTarget(target))
        return rc;
    if (commandLine) {
        // the configuration directory may be waited for, and the removal begins in it
        setRunState("the registration of " + taken(target.name) +
                    " may be removed in part; its process and files are left in place; a rerun finishes the removal");
        if (int rc = removeRegistration(answers, target))
            return rc;
    }
    Said registration =
        commandLine ? "the registration of " + taken(target.name) + " is gone from the configuration directory; " : Said();
    setRunState(registration + "the server " + taken(target.name) +
                " may not have stopped and its files are left in place; a rerun finishes the removal");
    if (int rc = stopInstance(target))
        return rc;
    setRunState(registration + "the server " + taken(target.name) +
                " is not running and its files may be removed in part; a rerun finishes the removal");
    bool keptMount = false;
    if (int rc = removeFiles(target, keptMount))
        return rc;
    return reportRemoved(target, keptMount);
}
