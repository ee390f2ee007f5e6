// Repairing counters next to live writes.
//
// A recount taken while entries are being added can include entries whose
// increment the plug-in has not made yet; writing it would count them twice.
// So a counter is written only when two scans a settle time apart saw the
// same stored value and the same counted entries (names and change stamps)
// below it: by then every increment for those entries has landed. The write
// itself is a compare-and-set, so an increment that lands after the read
// makes it fail instead of being overwritten; the next scan tries again.
#include "branchtally-check/Repair.h"

#include "branchtally-check/Connection.h"
#include "branchtally-check/Progress.h"

#include <chrono>
#include <set>
#include <thread>

namespace btcheck {

namespace {

struct ModList {
    std::vector<std::vector<berval>> values;
    std::vector<std::vector<berval*>> pointers;
    std::vector<LDAPMod> mods;

    void add(int op, const std::string& type, const std::vector<std::string>& texts) {
        values.emplace_back();
        for (const std::string& t : texts)
            values.back().push_back(berval{t.size(), const_cast<char*>(t.data())});
        types.push_back(type);
        ops.push_back(op);
    }
    // Built once every value is in place, so no pointer moves afterwards.
    LDAPMod** build() {
        pointers.clear();
        mods.clear();
        pointers.resize(values.size());
        mods.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            for (berval& b : values[i])
                pointers[i].push_back(&b);
            pointers[i].push_back(nullptr);
            mods[i].mod_op = ops[i] | LDAP_MOD_BVALUES;
            mods[i].mod_type = const_cast<char*>(types[i].c_str());
            mods[i].mod_bvalues = pointers[i].data();
        }
        list.clear();
        for (LDAPMod& m : mods)
            list.push_back(&m);
        list.push_back(nullptr);
        return list.data();
    }

    std::vector<std::string> types;
    std::vector<int> ops;
    std::vector<LDAPMod*> list;
};

// Sends one modify and waits for its result code; negative for a client-side
// failure (with *error set).
int modify(LDAP* ld, const std::string& dn, LDAPMod** mods, LDAPControl** controls, int timeoutSeconds,
           std::string* diagnostic) {
    int msgid = 0;
    int rc = ldap_modify_ext(ld, dn.c_str(), mods, controls, nullptr, &msgid);
    if (rc != LDAP_SUCCESS)
        return rc;
    timeval tv{timeoutSeconds, 0};
    LDAPMessage* res = nullptr;
    int got = ldap_result(ld, msgid, LDAP_MSG_ALL, &tv, &res);
    if (got == 0) {
        ldap_abandon_ext(ld, msgid, nullptr, nullptr);
        return LDAP_TIMEOUT;
    }
    if (got < 0) {
        int code = LDAP_SERVER_DOWN;
        ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
        return code;
    }
    int code = 0;
    char* diag = nullptr;
    rc = ldap_parse_result(ld, res, &code, nullptr, &diag, nullptr, nullptr, 1);
    if (diag) {
        *diagnostic = diag;
        ldap_memfree(diag);
    }
    return rc != LDAP_SUCCESS ? rc : code;
}

bool allDecimal(const std::vector<std::string>& values) {
    for (const std::string& v : values)
        if (!isPluginDecimal(v))
            return false;
    return !values.empty();
}

}  // namespace

WriteOutcome writeCounter(LDAP* ld, const Counter& counter, const std::string& attribute, int64_t value,
                          int timeoutSeconds, std::string* error) {
    std::vector<std::string> fresh = {std::to_string(value)};
    ModList mods;
    LDAPControl* assertion = nullptr;
    bool replace = false;
    if (counter.stored.empty()) {
        mods.add(LDAP_MOD_ADD, attribute, fresh);
    } else if (allDecimal(counter.stored)) {
        mods.add(LDAP_MOD_DELETE, attribute, counter.stored);
        mods.add(LDAP_MOD_ADD, attribute, fresh);
    } else {
        replace = true;
        mods.add(LDAP_MOD_REPLACE, attribute, fresh);
        if (!counter.csn.empty()) {
            berval raw{counter.csn.size(), const_cast<char*>(counter.csn.data())};
            berval escaped{0, nullptr};
            if (ldap_bv2escaped_filter_value(&raw, &escaped) == 0) {
                std::string filter = "(entryCSN=" + std::string(escaped.bv_val, escaped.bv_len) + ")";
                ber_memfree(escaped.bv_val);
                if (ldap_create_assertion_control(ld, const_cast<char*>(filter.c_str()), 1, &assertion) != LDAP_SUCCESS)
                    assertion = nullptr;
            }
        }
    }
    // A counter that is a referral object is written as the entry it is.
    LDAPControl* guarded[] = {manageDsaItControl(), assertion, nullptr};
    LDAPControl* plain[] = {manageDsaItControl(), nullptr};
    std::string diagnostic;
    int code = modify(ld, counter.dn, mods.build(), assertion ? guarded : plain, timeoutSeconds, &diagnostic);
    if (code == LDAP_UNAVAILABLE_CRITICAL_EXTENSION && assertion != nullptr) {
        // A server without assertions: a plain replace is the only way left; the
        // following scan checks it.
        diagnostic.clear();
        code = modify(ld, counter.dn, mods.build(), plain, timeoutSeconds, &diagnostic);
    }
    if (assertion)
        ldap_control_free(assertion);
    switch (code) {
    case LDAP_SUCCESS:
        return WriteOutcome::Written;
    case LDAP_NO_SUCH_ATTRIBUTE:     // the value read is gone
    case LDAP_TYPE_OR_VALUE_EXISTS:  // a value appeared where there was none
    case LDAP_CONSTRAINT_VIOLATION:  // ... on a single-valued attribute
    case LDAP_ASSERTION_FAILED:      // the entry changed since it was read
    case LDAP_NO_SUCH_OBJECT:        // the counter entry is gone
        return WriteOutcome::Changed;
    default:
        break;
    }
    *error = "cannot write " + attribute + " of \"" + counter.dn + "\"" + (replace ? " (replace)" : "") + ": " +
             (code == LDAP_TIMEOUT ? "no answer within " + std::to_string(timeoutSeconds) + " s"
                                   : describeResult(code, diagnostic.c_str()));
    // Client-side codes are negative: the connection, not this entry.
    return code < 0 ? WriteOutcome::Lost : WriteOutcome::Refused;
}

bool repairCounters(LDAP* ld, const Settings& settings, const RepairParams& params, Tally first, std::FILE* out,
                    Summary* summary, std::string* error) {
    Tally previous = std::move(first);
    std::set<std::string> refused;  // not tried again
    for (int round = 2; round <= params.rounds; ++round) {
        std::this_thread::sleep_for(std::chrono::duration<double>(params.settleSeconds));
        Tally current("");
        Progress progress(stderr, params.terminal);
        if (!scanDirectory(ld, settings, params.scan, params.progress ? &progress : nullptr, &current, error))
            return false;
        if (params.progress)
            progress.finish();
        uint64_t drifted = 0;
        for (const Counter& c : current.counters()) {
            int64_t value = trueValue(c.count);
            if (storedIsExact(c.stored, value) || refused.count(c.dn) != 0)
                continue;
            ++drifted;
            const Counter* before = previous.find(c.dn);
            bool still = before != nullptr && before->stored == c.stored && before->count == c.count &&
                         before->fingerprint == c.fingerprint;
            // The last scan only looks: a write must be followed by a scan that checks it.
            if (!still || round == params.rounds)
                continue;
            WriteOutcome outcome =
                writeCounter(ld, c, settings.counterAttribute, value, params.scan.timeoutSeconds, error);
            if (outcome == WriteOutcome::Lost)
                return false;
            if (outcome == WriteOutcome::Refused) {
                std::fprintf(stderr, "branchtally-check: %s\n", printable(*error).c_str());
                error->clear();
                refused.insert(c.dn);
                ++summary->refused;
                --drifted;
                continue;
            }
            if (outcome == WriteOutcome::Written) {
                ++summary->repaired;
                std::fprintf(out, "repaired %s: stored %s, now %lld\n", printable(c.dn).c_str(),
                             describeStored(c.stored).c_str(), static_cast<long long>(value));
                std::fflush(out);
            }
        }
        summary->counters = current.counters().size();
        summary->entries = current.entriesSeen();
        if (drifted == 0) {
            summary->unrepaired = 0;
            return true;
        }
        previous = std::move(current);
    }
    // Counters whose subtree never held still long enough.
    summary->unrepaired = 0;
    for (const Counter& c : previous.counters()) {
        int64_t value = trueValue(c.count);
        if (storedIsExact(c.stored, value) || refused.count(c.dn) != 0)
            continue;
        ++summary->unrepaired;
        std::fprintf(out, "not repaired, kept changing: %s\n", driftLine(c, value).c_str());
    }
    return true;
}

}  // namespace btcheck
