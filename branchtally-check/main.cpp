// branchtally-check: finds the branchtally counters whose stored value differs
// from the count of entries below them, and repairs them.
#include "branchtally-check/Connection.h"
#include "branchtally-check/Options.h"
#include "branchtally-check/Output.h"
#include "branchtally-check/Password.h"
#include "branchtally-check/Progress.h"
#include "branchtally-check/Repair.h"
#include "branchtally-check/Scan.h"
#include "branchtally-check/SchemaCheck.h"
#include "branchtally-check/Settings.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace btcheck;

namespace {

// Scans the directory once, compares every counter's stored value with the count found, and prints
// those that differ; in Fix mode the tally then goes on to the repair. Main runs straight through,
// and its steps share one error string that fail() prints before the program ends. The exit status
// is 0 when nothing differs or all was repaired, 1 when drift remains, and 2 for an error or a
// refused repair.
constexpr int kExact = 0;
constexpr int kDrifted = 1;
constexpr int kError = 2;

// Returns kError so that a caller can report and leave in one statement. Messages go to standard
// error, which keeps standard output for the report.
int fail(const std::string& why) {
    std::fprintf(stderr, "branchtally-check: %s\n", printable(why).c_str());
    return kError;
}

// Keeps the password out of the process listing once it has been read.
void blankPasswordArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            return;
        // Skips operands, long options and a lone "-"; what remains is a cluster of short options.
        if (a[0] != '-' || a[1] == '-' || a[1] == '\0')
            continue;
        for (char* p = a + 1; *p != '\0'; ++p) {
            // These letters take a value: the rest of the word or, if the letter ends the word,
            // the next argument. Stopping here keeps a "w" inside a value, as in "-Dcn=w", from
            // being taken for the password option.
            if (std::strchr("HDbyYURXO", *p) != nullptr) {
                if (p[1] == '\0')
                    ++i;
                break;
            }
            if (*p == 'w') {
                // "-wabc" holds the value in the same word, "-w abc" in the next one; a final "-w"
                // has none and gives null.
                char* value = p[1] != '\0' ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value)
                    std::memset(value, '*', std::strlen(value));
                break;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    bool parsed = parseOptions(argc, argv, &options, &error);
    // Must follow the parse, which needs the real text, and comes before the check of its result
    // so that a rejected command line is blanked too.
    blankPasswordArgument(argc, argv);
    if (!parsed)
        return fail(error);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExact;
    }
    Settings settings;
    if (!readSettings(options.settings, &settings, &error))
        return fail(error);

    ConnectParams connect;
    connect.uri = options.uri;
    connect.startTls = options.startTls;
    connect.bindDN = options.bindDN;
    connect.timeoutSeconds = options.timeoutSeconds;
    connect.sasl = options.sasl;
    connect.saslMechanism = options.saslMechanism;
    connect.authcid = options.authcid;
    connect.realm = options.realm;
    connect.authzid = options.authzid;
    connect.secprops = options.secprops;
    connect.saslQuiet = options.saslQuiet;
    // Kept apart from the password text, so that an empty password still differs from none given.
    connect.passwordGiven = options.passwordFrom != PasswordFrom::None;
    if (options.passwordFrom == PasswordFrom::Argument)
        connect.password = options.password;
    if (options.passwordFrom == PasswordFrom::File &&
        !readPasswordFile(options.passwordFile, &connect.password, &error))
        return fail(error);
    if (options.passwordFrom == PasswordFrom::Prompt && !promptPassword(&connect.password, &error))
        return fail(error);
    if (!connect.sasl && !connect.password.empty() && connect.bindDN.empty())
        return fail("a password was given without a bind DN (-D)");

    // Once the connection is open, each return below has to unbind it first.
    LDAP* ld = nullptr;
    if (!openConnection(connect, &ld, &error))
        return fail(error);
    std::string base = options.base;
    if (!checkBase(ld, &base, options.timeoutSeconds, &error)) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return fail(error);
    }
    // Before any counter is read: a setting the server does not know would
    // count nothing, and a repair would write that.
    std::string attributeName;
    if (checkSettingsWithServer(ld, base, settings, options.timeoutSeconds, &attributeName, &error) !=
        SchemaVerdict::Fits) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return fail(error);
    }
    settings.counterAttribute = attributeName;  // the name the server returns its values under

    // Progress is written to standard error, so that stream decides, even when standard output is
    // redirected.
    bool terminal = isatty(STDERR_FILENO) == 1;
    bool showProgress = options.progress || terminal;
    ScanParams scan;
    scan.base = base;
    scan.pageSize = options.pageSize;
    scan.timeoutSeconds = options.timeoutSeconds;
    scan.limitSeconds = options.scanLimitSeconds;
    scan.stamps = options.mode == Mode::Fix;

    Tally tally("");
    Progress progress(stderr, terminal);
    if (!scanDirectory(ld, settings, scan, showProgress ? &progress : nullptr, &tally, &error)) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return fail(error);
    }
    if (showProgress)
        progress.finish();

    Summary summary;
    summary.counters = tally.counters().size();
    summary.entries = tally.entriesSeen();
    for (const Counter& c : tally.counters()) {
        // The count is capped before comparing: 3 stays 3, while 3000000000 becomes 2147483647,
        // the value the plug-in would have stopped at.
        int64_t value = trueValue(c.count);
        if (storedIsExact(c.stored, value))
            continue;
        ++summary.drifted;
        if (options.mode == Mode::DryRun)
            std::fputs(ldifRecord(c, settings.counterAttribute, value).c_str(), stdout);
        else
            std::printf("%s\n", driftLine(c, value).c_str());
    }
    // Gets the list of drifted counters out before a repair starts writing.
    std::fflush(stdout);

    int status = summary.drifted == 0 ? kExact : kDrifted;
    if (options.mode == Mode::Fix && summary.drifted != 0) {
        summary.fixed = true;
        RepairParams repair;
        repair.scan = scan;
        repair.settleSeconds = options.settleSeconds;
        repair.rounds = options.rounds;
        repair.progress = showProgress;
        repair.terminal = terminal;
        // The repair receives the summary by pointer, so the first scan's number is saved here and
        // put back afterwards for the summary line.
        uint64_t found = summary.drifted;
        // The tally is moved away here and must not be read again below.
        if (!repairCounters(ld, settings, repair, std::move(tally), stdout, &summary, &error)) {
            ldap_unbind_ext_s(ld, nullptr, nullptr);
            return fail(error);
        }
        summary.drifted = found;
        // A refusal outranks the rest: refused 1 with unrepaired 0 gives 2, refused 0 with
        // unrepaired 3 gives 1, and both 0 gives 0.
        status = summary.refused != 0 ? kError : summary.unrepaired == 0 ? kExact : kDrifted;
    }
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    std::string line = summaryLine(summary);
    // Dry-run output is LDIF, where a line starting with "#" is a comment, so the whole output
    // stays loadable.
    if (options.mode == Mode::DryRun)
        line = "# " + line;
    std::printf("%s\n", line.c_str());
    return status;
}
