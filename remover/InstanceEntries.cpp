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

void failed(const std::string& what, int code) {
    fprintf(stderr, "Error: could not %s: error = %d\n", shown(what).c_str(), code);
    fflush(stderr);
}

// An IPv6 literal keeps its brackets in the URL.
std::string urlHost(const char* host) {
    std::string h = text(host);
    if (h.find(':') != std::string::npos && h.front() != '[')
        h = "[" + h + "]";
    return h;
}

// The ISIE being released, so that its deletion and its ancestors' tell
// the step hook apart.
std::string releasing;

void deletedAbove(const char* dn) { removalStepDone(releasing == dn ? "isie-removed" : "parent-removed"); }

void deletedAncestor(const char*) { removalStepDone("parent-removed"); }

}  // namespace

int removeInstanceLDAPEntries(const char* host, const char* port, const char* suffix, const char* user,
                              const char* password, const char* identifier, const char* machineName,
                              const char* serverRoot) {
    std::string url = "ldap://" + urlHost(host) + ":" + text(port) + "/" + text(suffix);
    InstanceRegistration reg;
    if (!reg.connect(url.c_str(), user, password))
        return 1;
    InstanceRegistration::Lookup found = reg.find(identifier, machineName, serverRoot, {});
    if (found != InstanceRegistration::Lookup::Found)
        return 1;
    (void)reg.remove();
    return 0;
}

int removeISIEAndParents(LdapEntry& isie) {
    std::string isieDN = text(isie.entryDN());
    LdapError err = isie.dropAll(isieDN.c_str());
    if (!err.ok())
        failed("remove ISIE entry " + isieDN, err.code());
    removalStepDone("isie-removed");
    (void)setupDropEmptied(const_cast<Ldap*>(isie.connection()), isieDN.c_str(), deletedAncestor);
    return 0;
}

InstanceRegistration::InstanceRegistration() = default;
InstanceRegistration::~InstanceRegistration() = default;

bool InstanceRegistration::connect(const char* url, const char* user, const char* password) {
    ldap_.reset();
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
    if (!ldap_ || work_.empty())
        return false;
    bool ok = true;
    std::vector<std::string> removed;
    for (const PendingPair& pair : work_) {
        const std::string& sie = pair.first;
        bool present = std::find(present_.begin(), present_.end(), sie) != present_.end();
        if (present && std::find(removed.begin(), removed.end(), sie) == removed.end()) {
            int rc = setupRemoveSIE(ldap_.get(), sie.c_str(), 0);
            if (rc != 0 && rc != LDAP_SETUP_NO_SUCH_SIE) {
                failed("remove SIE entry " + sie, rc);
                ok = false;
                break;
            }
            removed.push_back(sie);
            removalStepDone("sie-removed");
        }
        releasing = pair.second;
        int rc = setupReleaseISIE(ldap_.get(), pair.second.c_str(), sie.c_str(), deletedAbove);
        releasing.clear();
        if (rc != 0) {
            failed("remove ISIE entry " + pair.second + " or its member " + sie, rc);
            ok = false;
            break;
        }
    }
    for (const PendingPair& pair : work_)
        ok = sieDone(pair.first) && isieDone(pair.second, pair.first) && ok;
    return ok;
}

bool InstanceRegistration::sieDone(const std::string& sieDN) const {
    SearchOutcome s = searchRegistration(*ldap_, sieDN, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, {"1.1"});
    if (s.code == LDAP_NO_SUCH_OBJECT)
        return true;
    if (s.code == 0)
        fprintf(stderr, "Error: the entry %s is still in the configuration directory\n", shown(sieDN).c_str());
    else
        failed("check that " + sieDN + " is gone", s.code);
    fflush(stderr);
    return false;
}

// Gone, or no longer listing the SIE.
bool InstanceRegistration::isieDone(const std::string& isieDN, const std::string& sieDN) const {
    std::string filter = "(uniquemember=" + ldapEscapeFilterValue(sieDN.c_str()) + ")";
    SearchOutcome s = searchRegistration(*ldap_, isieDN, LDAP_SCOPE_BASE, filter, {"1.1"});
    if (s.code == LDAP_NO_SUCH_OBJECT || (s.code == 0 && s.entries.empty()))
        return true;
    if (s.code == 0)
        fprintf(stderr, "Error: the entry %s still lists %s\n", shown(isieDN).c_str(), shown(sieDN).c_str());
    else
        failed("check that " + isieDN + " no longer lists " + sieDN, s.code);
    fflush(stderr);
    return false;
}
