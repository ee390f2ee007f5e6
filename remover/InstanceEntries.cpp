// Taking the instance's registration out of the configuration directory.
#include "remover/InstanceEntries.h"

#include "remover/RemovalSteps.h"
#include "setup/text/ShownText.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapDn.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapFilter.h"
#include "setup/topology/SieRemoval.h"
#include "setup/topology/TopologyConstants.h"

#include <cstdio>
#include <string>
#include <strings.h>

namespace {

std::string text(const char* s) { return s ? s : ""; }
std::string esc(const char* s) { return ldapEscapeFilterValue(s ? s : ""); }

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

std::string sieFilterFor(const char* identifier, const char* machineName, const char* serverRoot) {
    return "(&(serverhostname=" + esc(machineName) + ")(cn=" + esc(identifier) + ")(serverroot=" + esc(serverRoot) +
           "))";
}

std::string isieFilterFor(const std::string& sieDN, const char* serverRoot) {
    return "(&(objectclass=qvApplication)(uniquemember=" + esc(sieDN.c_str()) +
           ")(qvinstalledlocation=" + esc(serverRoot) + "))";
}

// Deletes dn when it has no children, then each parent left so, stopping
// below the configuration root.
void dropEmptied(LdapEntry& entry, const std::string& from) {
    char** rdns = ldap_explode_dn(from.c_str(), 0);
    if (!rdns)
        return;
    for (int k = 0; rdns[k]; ++k) {
        std::string dn = ldapJoinRdns(rdns, k, LDAP_PATHSEP);
        // the configuration root is never a candidate
        if (strcasecmp(dn.c_str(), DEFAULT_ROOT_DN) == 0)
            break;
        if (entry.retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_ONELEVEL, dn.c_str()).code() != LDAP_SETUP_NOT_FOUND)
            break;  // it still has children, or could not be read
        if (entry.drop(dn.c_str()).ok())
            removalStepDone("parent-removed");
    }
    ldap_memvfree(reinterpret_cast<void**>(rdns));
}

// RDNs of a DN joined without blanks, for comparing DNs written either way.
std::string joined(char** rdns, int from) { return ldapJoinRdns(rdns, from, ","); }

}  // namespace

int removeInstanceLDAPEntries(const char* host, const char* port, const char* suffix, const char* user,
                              const char* password, const char* identifier, const char* machineName,
                              const char* serverRoot) {
    std::string url = "ldap://" + urlHost(host) + ":" + text(port) + "/" + text(suffix);
    InstanceRegistration reg;
    if (!reg.connect(url.c_str(), user, password))
        return 1;
    InstanceRegistration::Lookup found = reg.find(identifier, machineName, serverRoot, std::string(), std::string());
    if (found == InstanceRegistration::Lookup::Failed)
        return 1;
    if (found == InstanceRegistration::Lookup::Found)
        (void)reg.remove();
    return found == InstanceRegistration::Lookup::Absent ? 1 : 0;
}

int removeISIEAndParents(LdapEntry& isie) {
    std::string isieDN = text(isie.entryDN());
    LdapError err = isie.dropAll(isieDN.c_str());
    if (!err.ok())
        failed("remove ISIE entry " + isieDN, err.code());
    removalStepDone("isie-removed");
    dropEmptied(isie, isieDN);
    return 0;
}

InstanceRegistration::InstanceRegistration() = default;
InstanceRegistration::~InstanceRegistration() {
    isie_.reset();  // an entry goes before its connection
    ldap_.reset();
}

bool InstanceRegistration::connect(const char* url, const char* user, const char* password) {
    isie_.reset();
    ldap_.reset();
    LdapError err;
    ldap_ = std::make_unique<Ldap>(err, url, user, password, nullptr, nullptr);
    if (err.ok())
        return true;
    failed("connect to the configuration directory " + text(url), err.code());
    ldap_.reset();
    return false;
}

InstanceRegistration::Lookup InstanceRegistration::find(const char* identifier, const char* machineName,
                                                        const char* serverRoot, const std::string& pendingSie,
                                                        const std::string& pendingIsie) {
    step_ = Step::None;
    sieDN_.clear();
    isieDN_.clear();
    if (!ldap_)
        return Lookup::Failed;
    std::string sieFilter = sieFilterFor(identifier, machineName, serverRoot);
    LdapEntry sie(ldap_.get());
    LdapError err = sie.retrieve(sieFilter.c_str(), LDAP_SCOPE_SUBTREE, DEFAULT_ROOT_DN);
    if (err.code() == LDAP_SETUP_NOT_FOUND && !pendingIsie.empty())
        return findPending(identifier, serverRoot, pendingSie, pendingIsie);
    if (!err.ok()) {
        failed("read the SIE entry using filter " + sieFilter, err.code());
        return err.code() == LDAP_SETUP_NOT_FOUND ? Lookup::Absent : Lookup::Failed;
    }
    sieDN_ = text(sie.entryDN());

    std::string isieFilter = isieFilterFor(sieDN_, serverRoot);
    isie_ = std::make_unique<LdapEntry>(ldap_.get());
    err = isie_->retrieve(isieFilter.c_str(), LDAP_SCOPE_SUBTREE, DEFAULT_ROOT_DN);
    if (!err.ok()) {
        failed("read the ISIE entry using filter " + isieFilter, err.code());
        isie_.reset();
        return Lookup::Failed;
    }
    isieDN_ = text(isie_->entryDN());
    step_ = Step::Sie;
    return Lookup::Found;
}

// A run that was cut short after the SIE went leaves its note behind: the
// ISIE it named, or the ancestors that were to go after it, are finished.
// The note is trusted only as far as it agrees with what it names.
InstanceRegistration::Lookup InstanceRegistration::findPending(const char* identifier, const char* serverRoot,
                                                               const std::string& pendingSie,
                                                               const std::string& pendingIsie) {
    char** sieRdns = ldap_explode_dn(pendingSie.c_str(), 0);
    char** sieValues = ldap_explode_dn(pendingSie.c_str(), 1);
    char** isieRdns = ldap_explode_dn(pendingIsie.c_str(), 0);
    bool agrees = sieRdns && sieValues && isieRdns && sieValues[0] && text(identifier) == sieValues[0] &&
                  strncasecmp(sieRdns[0], "cn=", 3) == 0 &&
                  strcasecmp(joined(sieRdns, 1).c_str(), joined(isieRdns, 0).c_str()) == 0;
    std::string rootCheck = joined(isieRdns, 0);
    std::string root = DEFAULT_ROOT_DN;
    agrees = agrees && rootCheck.size() > root.size() &&
             strcasecmp(rootCheck.c_str() + rootCheck.size() - root.size(), root.c_str()) == 0 &&
             rootCheck[rootCheck.size() - root.size() - 1] == ',';
    ldap_memvfree(reinterpret_cast<void**>(sieRdns));
    ldap_memvfree(reinterpret_cast<void**>(sieValues));
    ldap_memvfree(reinterpret_cast<void**>(isieRdns));
    if (!agrees) {
        fprintf(stderr, "Error: the note of an earlier removal does not name this instance's registration\n");
        fflush(stderr);
        return Lookup::Failed;
    }
    sieDN_ = pendingSie;
    isieDN_ = pendingIsie;
    std::string filter = "(&(objectclass=qvApplication)(qvinstalledlocation=" + esc(serverRoot) + "))";
    isie_ = std::make_unique<LdapEntry>(ldap_.get());
    LdapError err = isie_->retrieve(filter.c_str(), LDAP_SCOPE_BASE, pendingIsie.c_str());
    if (err.ok()) {
        isieDN_ = text(isie_->entryDN());
        step_ = Step::Isie;
        return Lookup::Found;
    }
    isie_.reset();
    if (err.code() == LDAP_SETUP_NOT_FOUND) {
        step_ = Step::Parents;
        return Lookup::Found;
    }
    failed("read the ISIE entry " + pendingIsie, err.code());
    return Lookup::Failed;
}

bool InstanceRegistration::remove() {
    if (!ldap_ || step_ == Step::None)
        return false;
    if (step_ == Step::Sie) {
        if (int rc = removeSIE(ldap_.get(), sieDN_.c_str(), 0))
            failed("remove SIE entry " + sieDN_, rc);
        removalStepDone("sie-removed");
    }
    if (step_ == Step::Sie || step_ == Step::Isie) {
        removeISIEAndParents(*isie_);
    } else {
        LdapEntry walk(ldap_.get());
        dropEmptied(walk, isieDN_);
    }
    step_ = Step::None;
    return gone(sieDN_) && gone(isieDN_);
}

bool InstanceRegistration::gone(const std::string& dn) const {
    LdapEntry probe(ldap_.get());
    LdapError err = probe.retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_BASE, dn.c_str());
    if (err.code() == LDAP_SETUP_NOT_FOUND)
        return true;
    if (err.ok())
        fprintf(stderr, "Error: the entry %s is still in the configuration directory\n", shown(dn).c_str());
    else
        failed("check that " + dn + " is gone", err.code());
    fflush(stderr);
    return false;
}
