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
#include "remover/PendingRemoval.h"
#include "remover/RemoveDirectory.h"
#include "remover/ShownText.h"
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
    if (!a.haveIdentifier) return "ServerIdentifier";
    if (!a.haveServerRoot) return "ServerRoot";
    if (!a.haveMachineName) return "FullMachineName";
    if (!a.haveUser || a.user.empty()) return "ConfigDirectoryAdminID";
    if (!a.havePassword || a.password.empty()) return "ConfigDirectoryAdminPwd";
    return std::string();
}

bool isLinkToDirectory(const char* path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && _is_directory(path);
}

bool isDirectory(const char* path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the registration out; 0 when it is gone (or was never there).
int removeRegistration(const UninstallAnswers& a, const std::string& name, const char* root) {
    InstanceRegistration reg;
    std::string stays = "the registration of " + name + " stays in the configuration directory";
    if (!reg.connect(a.url.c_str(), a.user.c_str(), a.password.c_str()))
        return fail(stays + " (it could not be reached as the administrator)", kNothingDone);
    std::string pendingSie, pendingIsie;
    (void)readPendingRemoval(root, pendingSie, pendingIsie);
    InstanceRegistration::Lookup found =
        reg.find(a.identifier.c_str(), a.machineName.c_str(), a.serverRoot.c_str(), pendingSie, pendingIsie);
    if (found == InstanceRegistration::Lookup::Failed) return fail(stays, kNothingDone);
    if (found == InstanceRegistration::Lookup::Absent) return 0;
    // written afresh: a note left by an older registration must not outlive it
    if (isDirectory(root) && !writePendingRemoval(root, reg.sieDN(), reg.isieDN()))
        return fail(stays, kNothingDone);
    if (!reg.remove())
        return fail(stays + " in part", "the process and the files of " + name + " are left in place");
    return 0;
}

}  // namespace

int instanceRemoverMain(int argc, char** argv) {
    // A directory server that closes the connection must give an error, not
    // end the run between two of its steps.
    signal(SIGPIPE, SIG_IGN);
    bool commandLine = argc > 2 && strncmp(argv[1], "-f", 2) == 0;
    UninstallAnswers answers;
    if (commandLine) {
        const char* answerFile = argv[2];
        // Only a test that it opens; without blocking, as a FIFO would.
        int fd = open(answerFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            ds_report_error(3, answerFile, "This file could not be opened.  A valid file must be given.");
            return 1;
        }
        close(fd);
        int rc = readUninstallAnswers(answerFile, answers);
        if (rc == UNINST_REFUSED) return refused(answerFile);
        if (rc != 0) return fail(std::string("the answer file ") + answerFile + " could not be read", kNothingDone);
        std::string missing = missingKey(answers);
        if (!missing.empty())
            return fail(std::string("the answer file ") + answerFile + " has no " + missing, kNothingDone);
        if (answers.timeoutSeconds > 0) ldapSetTimeout(answers.timeoutSeconds);
        setUninstallEnv(answers);
    } else {
        fputs("Content-type: text/html\n\n", stdout);
        fflush(stdout);
    }

    if (init_ds_env() != 0) return 1;

    const char* name = ds_get_cgi_var("InstanceName");
    size_t nameLength = name ? cgiVarLength("InstanceName", name) : 0;
    if (!name) {
        name = ds_get_server_name();
        nameLength = name ? strlen(name) : 0;
    }
    if (!name) return fail("the request names no instance", kNothingDone);
    std::string why = checkInstanceTarget(name, nameLength, ds_get_server_name(), getenv("WARBLET_ROOT"));
    if (!why.empty()) return fail(why, kNothingDone);
    std::string shownName = name;
    const char* installRoot = ds_get_install_root();
    std::string root = installRoot ? installRoot : "";
    if (root.empty()) return fail("the instance " + shownName + " has no usable directory", kNothingDone);
    if (isLinkToDirectory(root.c_str()))
        return fail(root + " is a link to a directory, not an instance directory", kNothingDone);
    if (!canTellWhetherInstanceRuns())
        return fail("the server " + shownName + " cannot be stopped safely", kNothingDone);

    if (commandLine && removeRegistration(answers, shownName, root.c_str()) != 0) return 1;

    int down = ds_bring_down_server();
    if (down != 0 && down != -3)
        return fail("could not stop the server " + shownName + ": error = " + std::to_string(down),
                    "its files are left in place");
    switch (removeInstanceTree(root.c_str())) {
    case TreeRemoval::Gone:
    case TreeRemoval::NotADirectory:
        break;
    case TreeRemoval::RootIsLink:
        return fail(root + " is a link to a directory, not an instance directory", "its files are left in place");
    case TreeRemoval::Incomplete:
        return fail("files of the server " + shownName + " stay below " + root, "the rest was removed");
    }

    printf("Server %s was successfully removed\n", shown(shownName).c_str());
    fflush(stdout);
    rpt_success("");
    return 0;
}
