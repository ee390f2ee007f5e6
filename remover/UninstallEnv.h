#ifndef REMOVER_UNINSTALLENV_H
#define REMOVER_UNINSTALLENV_H

#include <string>
#include <vector>

// Returned when a value of the answer file cannot be used safely (an unsafe
// identifier or server root, a text longer than its room, a port outside
// 1-65535), or the answer file is not a regular file of at most
// kMaxAnswerFileBytes: nothing was changed, and the reason is on standard
// error.
constexpr int UNINST_REFUSED = 2;

// The largest answer file that is read; an uninstall answer file holds a
// dozen short keys.
constexpr long kMaxAnswerFileBytes = 1L << 20;

// Reads the answer file, sets REQUEST_METHOD, QUERY_STRING, WARBLET_ROOT and
// SCRIPT_NAME, and removes the instance's entries from the configuration
// directory (removeAnsweredRegistration). 0, 1 when the answer file's
// document cannot be made, or UNINST_REFUSED. instance-remover's driver
// takes these steps one by one instead, so that the registration goes only
// after its checks of the target.
int ds_uninst_set_cgi_env(const char* answerFile);

// What an answer file asks for, checked and ready to use.
struct UninstallAnswers {
    bool haveIdentifier = false, haveServerRoot = false, haveMachineName = false;
    bool haveUser = false, havePassword = false;
    std::string identifier, serverRoot, machineName, user, password;
    // The configuration directory's URL, in the scheme that the answer file
    // gave (ldap:// when only LDAPHost and LDAPPort name it).
    std::string url;
    int timeoutSeconds = 0;  // ConfigDirectoryTimeout; 0 when not given
};

// Reads and checks the answer file without changing anything: 0, 1 when the
// document cannot be made, UNINST_REFUSED (see above). Keys that are absent
// stay marked so; the identifier does not fall back to anything.
[[nodiscard]] int readUninstallAnswers(const char* answerFile, UninstallAnswers& out);

// Sets REQUEST_METHOD, and QUERY_STRING, SCRIPT_NAME and WARBLET_ROOT where
// the answers give their values.
void setUninstallEnv(const UninstallAnswers& answers);

// What became of the registration that the answers name.
enum class AnsweredRegistration {
    Removed,        // it was there and is gone
    NotRegistered,  // nothing of it was there
    Unreachable,    // the directory could not be reached as the administrator
    Kept,           // it was not (or not only) found as it must be: nothing was removed
    KeptInPart,     // removing it failed part-way; the note names what is left
};

// Removes the registration that the answers name, with the values they give
// (absent ones stay absent), finishing what the note of an earlier run in
// instanceDir names ("" for none), and leaving a note there before the
// first deletion. What went wrong is added to messages, lines for standard
// error (writeRegistrationMessages).
[[nodiscard]] AnsweredRegistration removeAnsweredRegistration(const UninstallAnswers& answers,
                                                              const std::string& instanceDir,
                                                              std::vector<std::string>& messages);

#endif
