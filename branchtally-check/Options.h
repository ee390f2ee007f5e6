// The command line of branchtally-check.
#ifndef BRANCHTALLY_CHECK_OPTIONS_H
#define BRANCHTALLY_CHECK_OPTIONS_H

#include <string>
#include <vector>

namespace btcheck {

enum class Mode { Check, DryRun, Fix };
enum class PasswordFrom { None, Argument, Prompt, File };

struct Options {
    std::string uri;  // empty: the client library's configured default
    std::string bindDN;
    PasswordFrom passwordFrom = PasswordFrom::None;
    std::string password;      // -w
    std::string passwordFile;  // -y
    bool startTls = false;
    bool simple = false;  // -x
    // SASL: any of -Y -U -R -X -O -Q asks for a SASL bind.
    bool sasl = false;
    std::string saslMechanism, authcid, realm, authzid, secprops;
    bool saslQuiet = false;
    std::string base;                   // empty: the client library's configured default base
    std::vector<std::string> settings;  // name=value arguments, in order
    Mode mode = Mode::Check;
    bool progress = false;
    bool help = false;
    int timeoutSeconds = 30;   // connect, and each wait for the server
    int scanLimitSeconds = 3600;  // one whole scan
    double settleSeconds = 1;  // --fix: how long a subtree must hold still
    int rounds = 30;           // --fix: scans before giving up on a moving counter
    int pageSize = 1000;
};

// Parses argv[1..argc). On failure returns false with a one-line reason that
// never holds the password.
[[nodiscard]] bool parseOptions(int argc, const char* const* argv, Options* out, std::string* error);

// The --help text.
std::string usageText();

}  // namespace btcheck

#endif
