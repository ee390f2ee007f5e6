// Writing an LDIF file's entries below a base DN.
#include "setup/topology/LdifLoader.h"

#include <strings.h>

#include <string>

#include "setup/base/LogLevels.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapError.h"
#include "setup/ldap/LdapFunctions.h"
#include "setup/ldap/LdifEntry.h"
#include "setup/util/InstallLog.h"

namespace {

// Removes each attribute by name so that the object can be used for the next record. The name list
// ends with a null pointer and goes back through freeAttributeNames.
void emptyAttributes(LdapEntry& entry) {
    char** names = entry.getAttributeNames();
    if (!names)
        return;
    for (char** n = names; *n; ++n)
        entry.deleteAttribute(*n);
    LdapEntry::freeAttributeNames(names);
}

// The DN an entry is written at; empty when it names none.
std::string entryDN(const LdifEntry& ldif, const char* baseDN) {
    // With the base "o=QuorvaneRoot", a record's dn "ou=People" gives "ou=People, o=QuorvaneRoot".
    // A record without a dn stands for the base entry itself, and without a base the record's dn
    // is used alone.
    const char* dn = ldif.getListItem("dn", 0);
    if (dn && baseDN)
        return std::string(dn) + ", " + baseDN;
    if (baseDN)
        return baseDN;
    return dn ? dn : "";
}

void copyAttributes(const LdifEntry& ldif, const char* classSuffix, LdapEntry& entry) {
    for (int i = 0; i < ldif.numList(); ++i) {
        const std::string name = ldif.list(i);
        // The dn says where the entry is written and is not one of its attributes, so it must not
        // be copied.
        if (strcasecmp(name.c_str(), "dn") == 0)
            continue;
        char** values = ldif.getListItems(name.c_str());
        if (!values)
            continue;
        if (classSuffix && strcasecmp(name.c_str(), "qvClassname") == 0) {
            // With the suffix "cn=Example", the value "com.example.Task" is written as
            // "com.example.Task@cn=Example". Other attributes are copied as they are.
            for (char** v = values; *v; ++v)
                entry.addAttribute(name.c_str(), (std::string(*v) + "@" + classSuffix).c_str());
        } else {
            entry.addAttributes(name.c_str(), values);
        }
        NVPair::freeListItems(values);
    }
}

}  // namespace

int loadLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix,
                    int replaceExisting) {
    LdifEntry ldif(ldifFile);
    // The file is opened by the constructor above, so isOpen is the place where an unreadable file
    // shows.
    if (!ldap || !ldif.isOpen())
        return LDAP_SETUP_MISSING_ARGUMENT;

    LdapEntry entry(ldap);
    int outcome = 0;
    while (ldif.nextEntry() == 0) {
        // One entry object serves all records; without this, attributes of the previous record
        // would be written into the next one.
        emptyAttributes(entry);
        const std::string dn = entryDN(ldif, baseDN);
        // A skipped record leaves outcome as the previous write set it.
        if (dn.empty())
            continue;
        copyAttributes(ldif, classSuffix, entry);

        LdapError err;
        // Existence is looked up for each record just before its write, so a DN that occurs twice
        // in the file is inserted first and then merged or replaced.
        if (!entry.exists(dn.c_str()))
            err = entry.insert(dn.c_str());
        else if (replaceExisting)
            err = entry.replace(dn.c_str());
        else
            err = entry.update(dn.c_str());
        // Overwritten by each write: if the second of three entries is refused and the third
        // accepted, the result is 0 and the refusal is seen in the log alone.
        outcome = err.code();
        if (outcome != 0)
            setupLogMessage(SETUP_LOG_FATAL, "ldif", "updating dn: %s", dn.c_str());
    }
    return outcome;
}

int setupUpdateLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix) {
    return loadLdifEntries(ldap, baseDN, ldifFile, classSuffix, 0);
}

int setupReplaceLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix) {
    return loadLdifEntries(ldap, baseDN, ldifFile, classSuffix, 1);
}

int insertLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix) {
    return setupUpdateLdifEntries(ldap, baseDN, ldifFile, classSuffix);
}

int setupInsertPluginLdifEntries(const char* url, const char* baseDN, const char* bindDN, const char* password,
                                 const char* ldifFile) {
    Ldap* connection = nullptr;
    int rc = createLdap(&connection, url, bindDN, password, nullptr, nullptr);
    if (rc != 0)
        return rc;
    rc = insertLdifEntries(connection, baseDN, ldifFile, nullptr);
    // The connection is released whatever the load returned, and rc keeps the load's code.
    destroyLdap(connection);
    return rc;
}

int insertPluginLdifEntries(const char* url, const char* baseDN, const char* bindDN, const char* password,
                            const char* ldifFile) {
    return setupInsertPluginLdifEntries(url, baseDN, bindDN, password, ldifFile);
}
