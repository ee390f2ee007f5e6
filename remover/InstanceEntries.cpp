// Taking the instance's registration out of the configuration directory.
#include "remover/InstanceEntries.h"

#include "setup/ldap/Ldap.h"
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
    fprintf(stderr, "Error: could not %s: error = %d\n", what.c_str(), code);
    fflush(stderr);
}

}  // namespace

int removeInstanceLDAPEntries(const char* host, const char* port, const char* suffix, const char* user,
                              const char* password, const char* identifier, const char* machineName,
                              const char* serverRoot) {
    std::string url = "ldap://" + text(host) + ":" + text(port) + "/" + text(suffix);
    LdapError err;
    Ldap ldap(err, url.c_str(), user, password, nullptr, nullptr);
    if (!err.ok()) {
        failed("connect to the configuration directory " + url, err.code());
        return 1;
    }

    std::string sieFilter = "(&(serverhostname=" + esc(machineName) + ")(cn=" + esc(identifier) +
                            ")(serverroot=" + esc(serverRoot) + "))";
    LdapEntry sie(&ldap);
    err = sie.retrieve(sieFilter.c_str(), LDAP_SCOPE_SUBTREE, DEFAULT_ROOT_DN);
    if (!err.ok()) {
        failed("read the SIE entry using filter " + sieFilter, err.code());
        return 1;
    }
    std::string sieDN = text(sie.entryDN());

    std::string isieFilter = "(&(objectclass=qvApplication)(uniquemember=" + esc(sieDN.c_str()) +
                             ")(qvinstalledlocation=" + esc(serverRoot) + "))";
    LdapEntry isie(&ldap);
    err = isie.retrieve(isieFilter.c_str(), LDAP_SCOPE_SUBTREE, DEFAULT_ROOT_DN);
    if (!err.ok()) {
        failed("read the ISIE entry using filter " + isieFilter, err.code());
        return 1;
    }

    if (int rc = removeSIE(&ldap, sieDN.c_str(), 0)) failed("remove SIE entry " + sieDN, rc);
    removeISIEAndParents(isie);
    return 0;
}

int removeISIEAndParents(LdapEntry& isie) {
    std::string isieDN = text(isie.entryDN());
    LdapError err = isie.dropAll(isieDN.c_str());
    if (!err.ok()) failed("remove ISIE entry " + isieDN, err.code());

    char** rdns = ldap_explode_dn(isieDN.c_str(), 0);
    if (!rdns) return 0;
    for (int k = 0; rdns[k]; ++k) {
        std::string dn = rdns[k];
        for (int i = k + 1; rdns[i]; ++i) dn += std::string(LDAP_PATHSEP) + rdns[i];
        // the configuration root is never a candidate
        if (strcasecmp(dn.c_str(), DEFAULT_ROOT_DN) == 0) break;
        if (isie.retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_ONELEVEL, dn.c_str()).code() != LDAP_SETUP_NOT_FOUND)
            break;  // it still has children, or could not be read
        isie.drop(dn.c_str());
    }
    ldap_memvfree(reinterpret_cast<void**>(rdns));
    return 0;
}
