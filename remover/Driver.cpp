// The run of instance-remover. Everything that can be checked is checked
// before the first thing is removed, and the steps go in an order that a
// rerun can finish when one of them fails or the run is cut short: the
// registration first (its note stays in the instance directory until the
// end), then the process, then the files.
#include "remover/Driver.h"

#include "platform/admin.h"
#include "remover/CgiEnv.h"
#include "remover/InstanceCheck.h"
#include "remover/InstanceEntries.h"
#include "remover/RemoveDirectory.h"
#include "setup/text/ShownText.h"
#include "remover/StopCheck.h"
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
int fail(const std::string& reason, const std::string& consequence) {
    std::string why = shown(reason);
    fprintf(stderr, "Error: %s; %s\n", why.c_str(), consequence.c_str());
    fflush(stderr);
    printf("VRC_ErrInfo: %s\n", why.c_str());
    printf("VRC_STATUS: %d\n", 1);
    fflush(stdout);
    return 1;
}

// The answer file's own refusal is on standard error already.
int refused(const char* answerFile) {
    printf("VRC_ErrInfo: the answer file %s cannot be used\n", shown(answerFile).c_str());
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
        ds_report_error(3, answerFile, "This file could not be opened.  A valid file must be given.");
        return 1;
    }
    close(fd);
    int rc = readUninstallAnswers(answerFile, answers);
    if (rc == UNINST_REFUSED)
        return refused(answerFile);
    if (rc != 0)
        return fail(std::string("the answer file ") + answerFile + " could not be read", kNothingDone);
    std::string missing = missingKey(answers);
    if (!missing.empty())
        return fail(std::string("the answer file ") + answerFile + " has no " + missing, kNothingDone);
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
    std::string why = checkInstanceTarget(name, nameLength, ds_get_server_name(), getenv("WARBLET_ROOT"));
    if (!why.empty())
        return fail(why, kNothingDone);
    target.name = name;
    const char* installRoot = ds_get_install_root();
    target.root = installRoot ? installRoot : "";
    if (target.root.empty())
        return fail("the instance " + target.name + " has no usable directory", kNothingDone);
    if (isLinkToDirectory(target.root.c_str()))
        return fail(target.root + " is a link to a directory, not an instance directory", kNothingDone);
    if (!canTellWhetherInstanceRuns())
        return fail("the server " + target.name + " cannot be stopped safely", kNothingDone);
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
        return fail("could not stop the server " + target.name + ": error = " + std::to_string(down),
                    "its files are left in place");
    return 0;
}

// 0 when nothing of the instance's directory is left.
[[nodiscard]] int removeFiles(const Target& target) {
    const std::string& root = target.root;
    switch (removeInstanceTree(root.c_str())) {
    case TreeRemoval::Gone:
    case TreeRemoval::NotADirectory:
        break;
    case TreeRemoval::RootIsLink:
        return fail(root + " is a link to a directory, not an instance directory", "its files are left in place");
    case TreeRemoval::Incomplete:
        return fail("files of the server " + target.name + " stay below " + root, "the rest was removed");
    }
    return 0;
}

int reportRemoved(const Target& target) {
    printf("Server %s was successfully removed\n", shown(target.name).c_str());
    fflush(stdout);
    rpt_success("");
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
    bool commandLine = argc > 2 && strncmp(argv[1], "-f", 2) == 0;
    UninstallAnswers answers;
    if (commandLine) {
        if (int rc = readAnswerFile(argv[2], answers))
            return rc;
        setUninstallEnv(answers);
    } else {
        fputs("Content-type: text/html\n\n", stdout);
        fflush(stdout);
    }
    if (init_ds_env() != 0)
        return 1;
    Target target;
    if (int rc = checkTarget(target))
        return rc;
    if (commandLine) {
        if (int rc = removeRegistration(answers, target))
            return rc;
    }
    if (int rc = stopInstance(target))
        return rc;
    if (int rc = removeFiles(target))
        return rc;
    return reportRemoved(target);
}
