// The command line: the client tools' connection options, the mode, and the
// plug-in's settings as name=value arguments.
#include "branchtally-check/Options.h"

#include "branchtally-check/Output.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace btcheck {

namespace {

// Turns the argument vector into an Options value, or into a one-line error. parseOptions calls
// parseAll, which splits arguments into long options, bundled short options and plain settings,
// and passes each option to applyLong or applyShort. Those convert and range-check values into a
// local Options, which reaches the caller only when the whole line has been accepted. Settings are
// collected here as raw text, without being interpreted.
bool parseInt(const std::string& text, int low, int high, int* out) {
    if (text.empty() || text.size() > 10)
        return false;
    // strtol stops at the first character it cannot use, so *end exposes trailing text: "30s" is
    // refused, while "010" is read in base 10 as 10.
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Accepts fractions and exponents: "0.5" passes, "1e5" is 100000 and exceeds the limit of 86400.
// strtod also reads "nan" and "inf"; NaN would slip through both range comparisons, so isfinite
// has to reject it.
bool parseSeconds(const std::string& text, double* out) {
    if (text.empty() || text.size() > 20)
        return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > 86400)
        return false;
    *out = v;
    return true;
}

// takesValue decides whether parseAll may consume the next argument, and whether "=value" is
// required to be absent.
struct LongOption {
    const char* name;
    bool takesValue;
};
// A name added here also needs its own branch in applyLong, which treats whatever is left at its
// end as page-size.
const LongOption kLongOptions[] = {{"fix", false},   {"dry-run", false},  {"progress", false},
                                   {"help", false},  {"timeout", true},   {"settle", true},
                                   {"rounds", true}, {"page-size", true}, {"scan-limit", true}};

// Check stands for "no mode chosen yet", so the first mode option is accepted and repeating the
// same one is harmless; a different second one is refused.
bool setMode(Options* o, Mode m, std::string* error) {
    if (o->mode != Mode::Check && o->mode != m) {
        *error = "--fix and --dry-run exclude each other";
        return false;
    }
    o->mode = m;
    return true;
}

bool applyLong(const std::string& name, const std::string& value, Options* o, std::string* error) {
    if (name == "fix")
        return setMode(o, Mode::Fix, error);
    if (name == "dry-run")
        return setMode(o, Mode::DryRun, error);
    // The assignment's value, true, doubles as the success result.
    if (name == "progress")
        return o->progress = true;
    if (name == "help")
        return o->help = true;
    if (name == "timeout") {
        if (parseInt(value, 1, 86400, &o->timeoutSeconds))
            return true;
        *error = "--timeout wants whole seconds from 1 to 86400, not \"" + value + "\"";
        return false;
    }
    if (name == "scan-limit") {
        // 31 * 86400 is 2678400, the figure spelled out in the message; the two must change
        // together.
        if (parseInt(value, 1, 31 * 86400, &o->scanLimitSeconds))
            return true;
        *error = "--scan-limit wants whole seconds from 1 to 2678400, not \"" + value + "\"";
        return false;
    }
    if (name == "settle") {
        if (parseSeconds(value, &o->settleSeconds))
            return true;
        *error = "--settle wants seconds from 0 to 86400, not \"" + value + "\"";
        return false;
    }
    if (name == "rounds") {
        if (parseInt(value, 2, 100000, &o->rounds))
            return true;
        *error = "--rounds wants a number from 2 to 100000, not \"" + value + "\"";
        return false;
    }
    // No name test is needed: parseAll has already checked the name against kLongOptions, and
    // page-size is the one entry not handled above.
    if (parseInt(value, 1, 1000000, &o->pageSize))
        return true;
    *error = "--page-size wants a number from 1 to 1000000, not \"" + value + "\"";
    return false;
}

// One short option with its value (when it takes one).
bool applyShort(char c, const std::string& value, Options* o, std::string* error) {
    // Cases that return leave the bind method alone. The SASL options break out of the switch
    // instead, to reach the line that sets sasl, so a new SASL option must break too.
    switch (c) {
    case 'H':
        o->uri = value;
        return true;
    case 'D':
        o->bindDN = value;
        return true;
    case 'b':
        o->base = value;
        return true;
    case 'w':
    case 'y':
    case 'W': {
        // Remembers which of the three sources was named. Repeating one is allowed and the last
        // value wins: "-w a -w b" keeps "b". Mixing sources is refused, whatever their order.
        PasswordFrom from = c == 'w' ? PasswordFrom::Argument : c == 'y' ? PasswordFrom::File : PasswordFrom::Prompt;
        if (o->passwordFrom != PasswordFrom::None && o->passwordFrom != from) {
            *error = "-w, -W and -y exclude each other";
            return false;
        }
        o->passwordFrom = from;
        if (c == 'w')
            o->password = value;
        if (c == 'y')
            o->passwordFile = value;
        return true;
    }
    case 'Z':
        // A plain flag, so -ZZ has the same effect as -Z.
        o->startTls = true;
        return true;
    case 'x':
        o->simple = true;
        return true;
    case 'Y':
        o->saslMechanism = value;
        break;
    case 'U':
        o->authcid = value;
        break;
    case 'R':
        o->realm = value;
        break;
    case 'X':
        o->authzid = value;
        break;
    case 'O':
        o->secprops = value;
        break;
    case 'Q':
        o->saslQuiet = true;
        break;
    default:
        *error = std::string("unknown option -") + c + " (see --help)";
        return false;
    }
    o->sasl = true;
    return true;
}

// Must agree with the cases in applyShort: a letter missing from this string would be applied with
// an empty value, and its text read as further options. W is absent because it prompts, whereas w
// carries the password itself.
bool shortTakesValue(char c) { return std::strchr("HDbwyYURXO", c) != nullptr; }

}  // namespace

// Works on a local Options and moves it out at the end, so *out is untouched when parsing fails.
static bool parseAll(int argc, const char* const* argv, Options* out, std::string* error) {
    Options o;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        // An empty argument or a lone "-" is shorter than two characters and counts as a setting,
        // as does everything after "--". Settings and options may be mixed in any order before
        // that.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o.settings.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            std::string name = arg.substr(2), value;
            // Splits at the first "=", so a value may contain more of them: "--timeout=30" becomes
            // the name "timeout" and the value "30". The value has to be copied before the name is
            // cut short.
            size_t eq = name.find('=');
            bool inlineValue = eq != std::string::npos;
            if (inlineValue) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            const LongOption* found = nullptr;
            for (const LongOption& l : kLongOptions)
                if (name == l.name)
                    found = &l;
            if (found == nullptr) {
                *error = "unknown option --" + name + " (see --help)";
                return false;
            }
            // Tests for the "=" and not for an empty value, so "--timeout=" does not swallow the
            // next argument; its empty value goes on to applyLong, which refuses it.
            if (found->takesValue && !inlineValue) {
                if (i + 1 >= argc || argv[i + 1] == nullptr) {
                    *error = "--" + name + " needs a value";
                    return false;
                }
                // Advancing i keeps the value from being parsed again as an argument of its own.
                // It is taken as it stands, even if it starts with a dash.
                value = argv[++i];
            } else if (!found->takesValue && inlineValue) {
                *error = "--" + name + " takes no value";
                return false;
            }
            if (!applyLong(name, value, &o, error))
                return false;
            continue;
        }
        // Bundled short options, the last one may take the rest or the next
        // argument as its value: -xZZ, -bo=x, -b o=x.
        for (size_t k = 1; k < arg.size(); ++k) {
            char c = arg[k];
            std::string value;
            if (shortTakesValue(c)) {
                if (k + 1 < arg.size()) {
                    // In "-xbo=x", k = 1 applies x; k = 2 finds b, which takes the remaining "o=x"
                    // as its value.
                    value = arg.substr(k + 1);
                } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                    value = argv[++i];
                } else {
                    *error = std::string("-") + c + " needs a value";
                    return false;
                }
                if (!applyShort(c, value, &o, error))
                    return false;
                // The value used up the rest of this argument, so its characters must not be read
                // as more options.
                break;
            }
            if (!applyShort(c, value, &o, error))
                return false;
        }
    }
    // Checked after the loop so that the outcome does not depend on which option came first.
    if (o.simple && o.sasl) {
        *error = "-x (simple bind) and the SASL options -Y -U -R -X -O -Q exclude each other";
        return false;
    }
    *out = std::move(o);
    return true;
}

// On failure the message is passed through printable before the caller sees it.
bool parseOptions(int argc, const char* const* argv, Options* out, std::string* error) {
    if (parseAll(argc, argv, out, error))
        return true;
    *error = printable(*error);  // it may quote what was given
    return false;
}

// The defaults quoted in this text are typed by hand, not taken from the Options fields, so a
// changed default has to be updated here as well.
std::string usageText() {
    return "usage: branchtally-check [options] counterAttribute=ATTR counterObjectClass=CLASS "
           "requiredObjectClass=CLASS\n"
           "\n"
           "Finds the branchtally counters at or below the base whose stored value differs from the\n"
           "number of counted entries below them, and with --fix or --dry-run repairs them.\n"
           "The three settings are the plug-in's own arguments, read by the plug-in's rules.\n"
           "\n"
           "  -H URI          server: ldap://, ldaps:// or ldapi:// (default: the client library's)\n"
           "  -D DN           bind DN\n"
           "  -w PASSWORD     bind password\n"
           "  -W              prompt for the bind password\n"
           "  -y FILE         read the bind password from FILE, a regular file (its whole contents)\n"
           "  -Z              StartTLS; the run stops if it fails\n"
           "  -x              simple bind (the default when no SASL option is given)\n"
           "  -Y MECH         SASL bind with mechanism MECH (for example EXTERNAL over ldapi://)\n"
           "  -U AUTHCID      SASL authentication identity\n"
           "  -R REALM        SASL realm\n"
           "  -X AUTHZID      SASL authorization identity (\"dn:DN\" or \"u:USER\")\n"
           "  -O PROPS        SASL security properties\n"
           "  -Q              SASL quiet mode: no SASL messages on stderr\n"
           "  -b BASE         check the counters at or below BASE\n"
           "  --dry-run       print the repair as LDIF modify records, change nothing\n"
           "  --fix           write the true values (compare-and-set)\n"
           "  --settle SECS   --fix: a subtree must hold still this long before its counter is\n"
           "                  written (default 1)\n"
           "  --rounds N      --fix: scans before giving up on counters that keep changing (default 30)\n"
           "  --timeout SECS  connect and wait for each answer at most SECS (default 30)\n"
           "  --scan-limit SECS\n"
           "                  give up a scan that has not ended after SECS (default 3600)\n"
           "  --page-size N   entries per page of the paged search (default 1000)\n"
           "  --progress      show entries scanned, rate and time on stderr (default: when a terminal)\n"
           "  --help          show this text\n"
           "\n"
           "Exit status: 0 every counter exact (after --fix: repaired), 1 a counter drifted (or could\n"
           "not be repaired), 2 an error.\n";
}

}  // namespace btcheck
