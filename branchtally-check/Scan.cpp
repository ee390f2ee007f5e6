// The two searches of one scan.
#include "branchtally-check/Scan.h"

#include "branchtally-check/PagedSearch.h"
#include "branchtally-check/Progress.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <strings.h>
#include <unordered_set>

namespace btcheck {

namespace {

const char kStamp[] = "entryCSN";

// The values of one attribute of an entry, viewed in place.
class Values {
public:
    Values(LDAP* ld, LDAPMessage* entry, const char* type) : values_(ldap_get_values_len(ld, entry, type)) {}
    ~Values() {
        if (values_)
            ldap_value_free_len(values_);
    }
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    template <typename F>
    void each(F f) const {
        for (berval** v = values_; v != nullptr && *v != nullptr; ++v)
            f(std::string_view((*v)->bv_val, (*v)->bv_len));
    }

private:
    berval** values_;
};

// The names of the last entries handed over (about two pages), so that a
// server sending the same pages over and over is seen to bring nothing new;
// memory stays bounded by the page size, not by the directory.
class RecentNames {
public:
    explicit RecentNames(size_t keep) : keep_(keep) {}
    // False when the name is among the recent ones.
    bool add(std::string_view name) {
        if (set_.count(name) != 0)
            return false;
        order_.emplace_back(name);  // a deque keeps the other names in place
        set_.insert(order_.back());
        if (order_.size() > keep_) {
            set_.erase(order_.front());
            order_.pop_front();
        }
        return true;
    }

private:
    size_t keep_;
    std::deque<std::string> order_;
    std::unordered_set<std::string_view> set_;
};

std::string entryName(LDAP* ld, LDAPMessage* entry) {
    std::string out;
    if (char* dn = ldap_get_dn(ld, entry)) {
        out = dn;
        ldap_memfree(dn);
    }
    return out;
}

}  // namespace

bool scanDirectory(LDAP* ld, const Settings& settings, const ScanParams& params, Progress* progress, Tally* tally,
                   std::string* error) {
    *tally = Tally(settings.requiredObjectClass);
    // The counter entries, found with the very filter text the plug-in uses,
    // so that the server decides class membership as it does for the plug-in.
    SearchRequest counters;
    counters.base = params.base;
    counters.filter = "objectclass=" + settings.counterObjectClass;
    counters.attributes = {settings.counterAttribute, kStamp};
    counters.pageSize = params.pageSize;
    counters.timeoutSeconds = params.timeoutSeconds;
    counters.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(params.limitSeconds);
    counters.limitSeconds = params.limitSeconds;
    bool ok = pagedSearch(
        ld, counters,
        [&](LDAP* l, LDAPMessage* e) {
            Counter c;
            c.dn = entryName(l, e);
            Values(l, e, settings.counterAttribute.c_str()).each([&](std::string_view v) { c.stored.emplace_back(v); });
            Values(l, e, kStamp).each([&](std::string_view v) { c.csn.assign(v); });
            return tally->addCounter(std::move(c));
        },
        error);
    if (!ok)
        return false;

    // Every entry's object classes, compared here: the server's own matching
    // would also take subclasses, which the plug-in does not count.
    SearchRequest entries = counters;
    entries.filter = "(objectClass=*)";
    entries.attributes = {"objectClass"};
    if (params.stamps)
        entries.attributes.push_back(kStamp);
    std::vector<std::string_view> classes;
    std::vector<berval**> held;
    RecentNames recent(std::min<size_t>(2 * static_cast<size_t>(params.pageSize), 200000));
    ok = pagedSearch(
        ld, entries,
        [&](LDAP* l, LDAPMessage* e) {
            classes.clear();
            char* dn = ldap_get_dn(l, e);
            std::string_view name = dn ? std::string_view(dn) : std::string_view();
            std::string_view csn;
            // Values are viewed in place and released once the entry is counted.
            BerElement* ber = nullptr;
            held.clear();
            for (char* type = ldap_first_attribute(l, e, &ber); type != nullptr;
                 type = ldap_next_attribute(l, e, ber)) {
                bool isClass = strcasecmp(type, "objectClass") == 0;
                if (isClass || strcasecmp(type, kStamp) == 0) {
                    if (berval** vals = ldap_get_values_len(l, e, type)) {
                        held.push_back(vals);
                        for (berval** v = vals; *v != nullptr; ++v) {
                            std::string_view text((*v)->bv_val, (*v)->bv_len);
                            if (isClass)
                                classes.push_back(text);
                            else
                                csn = text;
                        }
                    }
                }
                ldap_memfree(type);
            }
            if (ber)
                ber_free(ber, 0);
            bool fresh = recent.add(name) && tally->addEntry(name, classes, csn);
            for (berval** vals : held)
                ldap_value_free_len(vals);
            if (dn)
                ldap_memfree(dn);
            if (progress)
                progress->add(1);
            return fresh;
        },
        error);
    return ok;
}

}  // namespace btcheck
