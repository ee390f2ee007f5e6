// Finding what of the configuration directory is this instance's
// registration: exactly its identifier, host and server root, nothing the
// directory's own matching would take for it.
#include "remover/InstanceEntries.h"

#include "remover/RegistrationSearch.h"
#include "remover/RootPath.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapFilter.h"
#include "setup/topology/TopologyConstants.h"

#include <ldap.h>

#include <algorithm>
#include <functional>
#include <strings.h>

namespace {

// Escaped, a "*" or a parenthesis in a value is matched literally and cannot change the filter.
std::string esc(const std::string& s) { return ldapEscapeFilterValue(s.c_str()); }

bool anyOf(const std::vector<std::string>& values, const std::function<bool(const std::string&)>& fits) {
    return std::any_of(values.begin(), values.end(), fits);
}

// For messages: two values a and b give "a", "b" with the quotes, and an empty list gives the word
// none.
std::string quoted(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values)
        out += (out.empty() ? "\"" : ", \"") + v + "\"";
    return out.empty() ? "none" : out;
}

}  // namespace

// The host entry that an entry lies under, judged by the nearest ancestor
// of the host class that still exists.
InstanceRegistration::HostOf InstanceRegistration::hostOf(const std::string& dn, const std::string& host) {
    // Starts at the parent, so dn itself need not exist any more. Ancestors that are missing are
    // passed over, since an earlier run may have deleted them, and the walk ends at the
    // configuration root.
    for (std::string up = parentDn(dn); !up.empty(); up = parentDn(up)) {
        if (strcasecmp(up.c_str(), DEFAULT_ROOT_DN) == 0)
            break;
        SearchOutcome s = search(up, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, {"objectclass", "serverhostname"});
        if (s.code == LDAP_NO_SUCH_OBJECT)
            continue;
        if (s.code != 0 || s.entries.size() != 1)
            return HostOf::Unreadable;
        const FoundEntry& e = s.entries[0];
        std::string name, type;
        // The comparison is exact, case included, unlike the directory's own matching.
        bool rdnIsHost = firstRdn(up, &type, &name) && type == "cn" && name == host;
        if (!e.hasObjectClass("qvHost") && e.get("serverhostname").empty()) {
            if (rdnIsHost)
                return HostOf::Ours;  // named for this host, though not of the host class
            continue;
        }
        if (e.get("serverhostname").empty())
            return rdnIsHost ? HostOf::Ours : HostOf::Other;
        // When serverhostname is present it outweighs the entry's name: an entry called cn=a that
        // holds the host name b is Other for host a.
        return e.sole("serverhostname", &name) && name == host ? HostOf::Ours : HostOf::Other;
    }
    return HostOf::None;
}

InstanceRegistration::Lookup InstanceRegistration::find(const char* identifier, const char* machineName,
                                                        const char* serverRoot,
                                                        const std::vector<PendingPair>& pending) {
    // Cleared first, so find can be called again. work_ may already hold pairs when Failed is
    // returned, so only Found entitles a caller to go on to remove.
    work_.clear();
    present_.clear();
    referred_ = false;
    if (!ldap_)
        return Lookup::Failed;
    std::string id = identifier ? identifier : "", host = machineName ? machineName : "",
                root = serverRoot ? serverRoot : "";
    Lookup exact = findExact(id, host, root);
    if (exact == Lookup::Failed)
        return exact;

    // Gathered apart from work_, because a single pair that does not fit discards the whole note.
    std::vector<PendingPair> finish;
    for (const PendingPair& pair : pending) {
        if (std::any_of(present_.begin(), present_.end(),
                        [&](const std::string& dn) { return sameDn(dn, pair.first); }))
            continue;  // found afresh above, with its ISIEs
        // A result of 2 means that nothing of the pair is left, so it is dropped without a
        // message.
        int fits = pendingFits(pair, id, host, root);
        if (fits < 0)
            return Lookup::Failed;
        if (fits == 0) {
            note(std::string("Warning: the note ") + kPendingRemovalFile +
                 " of an earlier removal does not name this host's registration in this server root; it is ignored");
            // Pairs accepted earlier go too: if the first fits and the second does not, neither
            // joins the work. What findExact found in the directory stays.
            finish.clear();
            break;
        }
        if (fits == 1)
            finish.push_back(pair);
    }
    work_.insert(work_.end(), finish.begin(), finish.end());
    if (!work_.empty())
        return Lookup::Found;
    // References matter only when nothing was found here; otherwise they have merely been noted as
    // warnings.
    if (referred_) {
        // what is not here may be where the reference points
        note("Error: the registration of " + id + " may lie behind the references named above, which are not followed");
        return Lookup::Failed;
    }
    // Absent leaves an error line as well, and its filter is put together for the reader; the
    // search itself used a wider one.
    failed("read the SIE entry using filter (&(serverhostname=" + esc(host) + ")(cn=" + esc(id) +
               ")(serverroot=" + esc(root) + "))",
           LDAP_SETUP_NOT_FOUND);
    return Lookup::Absent;
}

// Every SIE of this identifier as the directory matches it, sorted into
// those that are exactly this instance's and those that only look so.
InstanceRegistration::Lookup InstanceRegistration::findExact(const std::string& id, const std::string& host,
                                                             const std::string& root) {
    // Asks for the identifier alone, on entries with a host name or a server root, so that near
    // matches come back too and can be told apart below.
    std::string filter = "(&(cn=" + esc(id) + ")(|(serverhostname=*)(serverroot=*)))";
    SearchOutcome s = search(DEFAULT_ROOT_DN, LDAP_SCOPE_SUBTREE, filter, {"serverhostname", "serverroot"});
    // A missing configuration root is no error here: it leaves the list empty, as if nothing were
    // registered.
    if (s.code != 0 && s.code != LDAP_NO_SUCH_OBJECT) {
        failed("read the SIE entry using filter " + filter, s.code);
        return Lookup::Failed;
    }
    // These point into s.entries, which must stay unchanged while they are in use.
    std::vector<const FoundEntry*> exact, lookalike;
    for (const FoundEntry& e : s.entries) {
        std::string type, value, h, r;
        // The identifier and the host must match byte for byte, whereas the root is compared as a
        // path.
        if (firstRdn(e.dn, &type, &value) && type == "cn" && value == id && e.sole("serverhostname", &h) &&
            e.sole("serverroot", &r) && h == host && sameRootPath(r, root)) {
            exact.push_back(&e);
            continue;
        }
        bool hostNear = anyOf(e.get("serverhostname"),
                              [&](const std::string& v) { return v == host || hostSpelledOtherwise(v, host); });
        bool rootNear = anyOf(e.get("serverroot"), [&](const std::string& v) {
            return sameRootPath(v, root) || rootSpelledOtherwise(v, root);
        });
        // Both must be near. The same identifier on an unrelated host or in another root is a
        // different instance and is passed over in silence.
        if (hostNear && rootNear)
            lookalike.push_back(&e);
    }
    // Lookalikes block the removal only when there is no exact match; beside one they are ignored.
    if (exact.empty() && !lookalike.empty()) {
        for (const FoundEntry* e : lookalike) {
            std::string type, value;
            (void)firstRdn(e->dn, &type, &value);
            note("Error: " + e->dn + " is registered as \"" + value + "\" on host " + quoted(e->get("serverhostname")) +
                 " in server root " + quoted(e->get("serverroot")) + ", not exactly as \"" + id + "\" on host \"" +
                 host + "\" in server root \"" + root + "\"; it is left alone");
        }
        return Lookup::Failed;
    }
    referred_ = !s.references.empty();
    // Each exact SIE needs an ISIE of its own. If one has none, the whole lookup fails, even when
    // pairs for the others are already in work_.
    for (const FoundEntry* e : exact) {
        present_.push_back(e->dn);
        if (findProducts(e->dn, root))
            continue;
        // With several registrations the message lists them all, because the failure of one holds
        // back the rest.
        if (exact.size() > 1) {
            std::string all;
            for (const FoundEntry* x : exact)
                all += (all.empty() ? "" : "; ") + x->dn;
            note("Error: " + id + " is registered " + std::to_string(exact.size()) + " times (" + all +
                 "); none of them is removed");
        }
        return Lookup::Failed;
    }
    return exact.empty() ? Lookup::Absent : Lookup::Found;
}

// The ISIEs in this server root that list the SIE; none is a failure.
bool InstanceRegistration::findProducts(const std::string& sieDN, const std::string& root) {
    // The server root is left out of the search and compared as a path below, so another way of
    // writing the same path still matches. Messages show the filter with the root in it, to tell
    // what was wanted.
    std::string filter = "(&(objectclass=qvApplication)(uniquemember=" + esc(sieDN) + "))";
    SearchOutcome s = search(DEFAULT_ROOT_DN, LDAP_SCOPE_SUBTREE, filter, {"qvinstalledlocation"});
    std::string shownFilter =
        "(&(objectclass=qvApplication)(uniquemember=" + esc(sieDN) + ")(qvinstalledlocation=" + esc(root) + "))";
    if (s.code != 0 && s.code != LDAP_NO_SUCH_OBJECT) {
        failed("read the ISIE entry using filter " + shownFilter, s.code);
        return false;
    }
    // work_ may hold pairs of an SIE handled earlier, so only growth from here on shows that this
    // one has an ISIE.
    size_t before = work_.size();
    for (const FoundEntry& e : s.entries)
        if (anyOf(e.get("qvinstalledlocation"), [&](const std::string& v) { return sameRootPath(v, root); }))
            work_.emplace_back(sieDN, e.dn);
    if (work_.size() == before) {
        failed("read the ISIE entry using filter " + shownFilter, LDAP_SETUP_NOT_FOUND);
        return false;
    }
    return true;
}

// 1 when the note's pair is this host's and this root's and is left to
// finish, 2 when nothing of it is left, 0 when it is not ours, -1 when the
// directory could not tell.
int InstanceRegistration::pendingFits(const PendingPair& pair, const std::string& id, const std::string& host,
                                      const std::string& root) {
    std::string type, value;
    // The second firstRdn call overwrites type and value, so the SIE's must be compared before it.
    // Of the ISIE's DN only its readability is tested here.
    if (!firstRdn(pair.first, &type, &value) || type != "cn" || value != id || !firstRdn(pair.second, &type, &value))
        return 0;
    SearchOutcome sie = search(pair.first, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, {"1.1"});
    // The caller has already skipped the pairs that findExact found, so an SIE still standing at
    // this DN failed the exact comparison.
    if (sie.code == 0)
        return 0;  // an entry there that is not exactly ours
    SearchOutcome isie =
        search(pair.second, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, {"objectclass", "qvinstalledlocation"});
    if ((sie.code != LDAP_NO_SUCH_OBJECT) || (isie.code != 0 && isie.code != LDAP_NO_SUCH_OBJECT)) {
        failed("read the entries that the note " + std::string(kPendingRemovalFile) + " names",
               sie.code != LDAP_NO_SUCH_OBJECT ? sie.code : isie.code);
        return -1;
    }
    // An ISIE that is still there must be an application in this server root; one that is gone is
    // judged by its host entry alone.
    bool isieThere = isie.code == 0 && isie.entries.size() == 1;
    if (isieThere && (!isie.entries[0].hasObjectClass("qvApplication") ||
                      !anyOf(isie.entries[0].get("qvinstalledlocation"),
                             [&](const std::string& v) { return sameRootPath(v, root); })))
        return 0;
    // Looks above the ISIE, which works even when the ISIE itself has been deleted.
    switch (hostOf(pair.second, host)) {
    case HostOf::Ours:
        // This holds for an ISIE that is already gone too, since ancestors it left empty may still
        // have to go.
        return 1;
    case HostOf::None:
        // With no host entry above it, an existing ISIE cannot be tied to this host and so is not
        // ours; if it is gone as well, there is nothing to finish.
        return isieThere ? 0 : 2;
    case HostOf::Other:
        return 0;
    case HostOf::Unreadable:
        break;
    }
    failed("read the host entry above " + pair.second, LDAP_SETUP_NOT_FOUND);
    return -1;
}
