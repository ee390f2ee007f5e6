// Taking the instance's registration out of the configuration directory.
#include "remover/InstanceEntries.h"

#include "remover/RegistrationSearch.h"
#include "remover/RemovalSteps.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapFilter.h"
#include "setup/text/ShownText.h"
#include "setup/topology/SieRemoval.h"
#include "setup/topology/TopologyConstants.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string text(const char* s) { return s ? s : ""; }

// An IPv6 literal keeps its brackets in the URL.
std::string urlHost(const char* host) {
    std::string h = text(host);
    // A colon marks the literal: "::1" becomes "[::1]", which keeps its colons apart from the one
    // before the port. A host that already starts with a bracket is left as it is.
    if (h.find(':') != std::string::npos && h.front() != '[')
        h = "[" + h + "]";
    return h;
}

// The ISIE being released, so that its deletion and its ancestors' tell
// the step hook apart.
std::string releasing;

// Compares the DN's text exactly; a DN other than the one in releasing is reported as an
// ancestor's.
void deletedAbove(const char* dn) { removalStepDone(releasing == dn ? "isie-removed" : "parent-removed"); }

void deletedAncestor(const char*) { removalStepDone("parent-removed"); }

}  // namespace

void writeRegistrationMessages(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        fprintf(stderr, "%s\n", shown(line).c_str());
    fflush(stderr);
}

void InstanceRegistration::note(const std::string& line) { messages_.push_back(line); }

void InstanceRegistration::failed(const std::string& what, int code) {
    note("Error: could not " + what + ": error = " + std::to_string(code));
}

// Uses ldap_ without testing it, so find and remove make sure of a connection first.
SearchOutcome InstanceRegistration::search(const std::string& base, int scope, const std::string& filter,
                                           const std::vector<const char*>& attrs) {
    SearchOutcome s = searchRegistration(*ldap_, base, scope, filter, attrs);
    for (const std::string& url : s.references)
        note("Warning: the configuration directory refers below " + base + " to " + url +
             "; the reference is not followed");
    return s;
}

// The status tells only whether the registration was found; a deletion that fails shows in the
// messages alone.
int removeInstanceLDAPEntries(const char* host, const char* port, const char* suffix, const char* user,
                              const char* password, const char* identifier, const char* machineName,
                              const char* serverRoot) {
    std::string url = "ldap://" + urlHost(host) + ":" + text(port) + "/" + text(suffix);
    InstanceRegistration reg;
    int rc = 1;
    if (reg.connect(url.c_str(), user, password) &&
        reg.find(identifier, machineName, serverRoot, {}) == InstanceRegistration::Lookup::Found) {
        (void)reg.remove();
        rc = 0;
    }
    writeRegistrationMessages(reg.messages());
    return rc;
}

int removeISIEAndParents(LdapEntry& isie) {
    // A copy of the DN, because it is still needed once the entry has been deleted.
    std::string isieDN = text(isie.entryDN());
    LdapError err = isie.dropAll(isieDN.c_str());
    if (!err.ok())
        writeRegistrationMessages(
            {"Error: could not remove ISIE entry " + isieDN + ": error = " + std::to_string(err.code())});
    removalStepDone("isie-removed");
    (void)setupDropEmptied(const_cast<Ldap*>(isie.connection()), isieDN.c_str(), deletedAncestor);
    return 0;
}

InstanceRegistration::InstanceRegistration() = default;
InstanceRegistration::~InstanceRegistration() = default;

// Starts afresh each time. A failed connection is dropped again, so that a later find or remove
// sees a null ldap_ and refuses.
bool InstanceRegistration::connect(const char* url, const char* user, const char* password) {
    ldap_.reset();
    messages_.clear();
    followNoReferrals();
    LdapError err;
    ldap_ = std::make_unique<Ldap>(err, url, user, password, nullptr, nullptr);
    if (err.ok())
        return true;
    failed("connect to the configuration directory " + text(url), err.code());
    ldap_.reset();
    return false;
}

// Pair by pair: an SIE, then the ISIE that lists it, so that what a failure
// leaves is what a rerun finds again (the SIE) or the note names (the ISIE).
bool InstanceRegistration::remove() {
    // Having nothing to work on is not the same as everything being gone, so this is false as
    // well.
    if (!ldap_ || work_.empty())
        return false;
    bool ok = true;
    std::vector<std::string> removed;
    for (const PendingPair& pair : work_) {
        const std::string& sie = pair.first;
        // An SIE known only from the note is already gone and needs just its ISIE released. One
        // SIE may also stand in several pairs: with (S, A) and (S, B), S is deleted in the first
        // round only, while both A and B are released.
        bool present = std::find(present_.begin(), present_.end(), sie) != present_.end();
        if (present && std::find(removed.begin(), removed.end(), sie) == removed.end()) {
            int rc = setupRemoveSIE(ldap_.get(), sie.c_str(), 0);
            // An SIE that has vanished since the search counts as removed.
            if (rc != 0 && rc != LDAP_SETUP_NO_SUCH_SIE) {
                failed("remove SIE entry " + sie, rc);
                ok = false;
                // Stops at the first failure, so the ISIE of an SIE that could not be deleted
                // keeps listing it and a rerun finds the pair again.
                break;
            }
            removed.push_back(sie);
            removalStepDone("sie-removed");
        }
        // Set only around this call, during which deletedAbove reads it.
        releasing = pair.second;
        int rc = setupReleaseISIE(ldap_.get(), pair.second.c_str(), sie.c_str(), deletedAbove);
        releasing.clear();
        if (rc != 0) {
            failed("remove ISIE entry " + pair.second + " or its member " + sie, rc);
            ok = false;
            break;
        }
    }
    // Reads each pair back from the directory, even after the loop above broke off, rather than
    // relying on the return codes. ok stands last so that one failed pair does not keep the others
    // from being checked and reported.
    for (const PendingPair& pair : work_)
        ok = sieDone(pair.first) && isieDone(pair.second, pair.first) && ok;
    return ok;
}

bool InstanceRegistration::sieDone(const std::string& sieDN) {
    // The attribute name "1.1" asks for no attributes: only the entry's existence matters.
    SearchOutcome s = search(sieDN, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, {"1.1"});
    if (s.code == LDAP_NO_SUCH_OBJECT)
        return true;
    if (s.code == 0)
        note("Error: the entry " + sieDN + " is still in the configuration directory");
    else
        failed("check that " + sieDN + " is gone", s.code);
    return false;
}

// Gone, or no longer listing the SIE.
bool InstanceRegistration::isieDone(const std::string& isieDN, const std::string& sieDN) {
    std::string filter = "(uniquemember=" + ldapEscapeFilterValue(sieDN.c_str()) + ")";
    // With base scope the filter is tested on this one entry: code 0 without entries means that it
    // exists but does not list the SIE.
    SearchOutcome s = search(isieDN, LDAP_SCOPE_BASE, filter, {"1.1"});
    if (s.code == LDAP_NO_SUCH_OBJECT || (s.code == 0 && s.entries.empty()))
        return true;
    if (s.code == 0)
        note("Error: the entry " + isieDN + " still lists " + sieDN);
    else
        failed("check that " + isieDN + " no longer lists " + sieDN, s.code);
    return false;
}
