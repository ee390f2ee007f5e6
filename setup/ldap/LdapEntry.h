// A cursor over the result of one search, and an editable multi-valued
// attribute set under a DN (one NVPair list per attribute, one item per
// value; names and values compare without regard to case).
//
// Reading fills the set from the entry the cursor stands on; the writes send
// the set to the server. Returned arrays are released with freeAttributes /
// freeAttributeNames, single values with free().
#ifndef SETUP_LDAP_LDAPENTRY_H
#define SETUP_LDAP_LDAPENTRY_H

#include <ldap.h>

#include "setup/ldap/LdapError.h"
#include "setup/text/NVPair.h"
#include "setup/text/QVString.h"

class Ldap;
class LdapModList;

class LdapEntry {
public:
    explicit LdapEntry(const Ldap* ldap);
    ~LdapEntry();
    LdapEntry(const LdapEntry&) = delete;
    LdapEntry& operator=(const LdapEntry&) = delete;

    void change_ldap(Ldap* ldap);
    // The connection all operations use (not owned).
    const Ldap* connection() const { return ldap_; }

    // Reading. 153 when nothing is found (also for result 32); 156 when an
    // entry returned lies outside the search's scope, or its DN does not
    // parse or holds a zero byte (nothing of the result is kept); 84 when
    // the entry cannot be decoded, 90 when its values did not fit in memory
    // (the DN and the set are empty then); 157 for a reply past
    // ldapMaxReply(); 85 when the server did not answer in time.
    [[nodiscard]] LdapError retrieve(const char* filter, int scope, const char* base);
    [[nodiscard]] LdapError retrieve(const char* dn);
    [[nodiscard]] LdapError next();
    int numEntries() const { return numEntries_; }
    Bool exists(const char* dn);
    const char* entryDN() const;

    // The attribute set.
    char* getAttribute(const char* name) const;
    char** getAttributes(const char* name) const;
    static void freeAttributes(char** values);
    char** getAttributeNames() const;
    static void freeAttributeNames(char** names);
    Bool checkAttribute(const char* name, const char* value) const;
    void setAttribute(const char* name, const char* value);
    void addAttribute(const char* name, const char* value);
    void addAttributes(const char* name, char** values);  // at most 500
    void deleteAttribute(const char* name);
    void printEntry(const char* file) const;
    const NVPair& attributes() const { return attrs_; }

    // Writing. A null `dn` gives 144. dropAll deletes `dn` and everything
    // below it, deepest first, at any depth without recursion; it uses only
    // DNs the server names that parse, hold no zero byte and lie strictly
    // below `dn` (compared as DNs), and stops with 156 at any other, leaving
    // what was deleted before deleted; 34 when `dn` itself does not parse.
    [[nodiscard]] LdapError insert(const char* dn);
    [[nodiscard]] LdapError update(const char* dn);
    [[nodiscard]] LdapError replace(const char* dn);
    [[nodiscard]] LdapError rename(const char* dn, const char* newRDN);
    [[nodiscard]] LdapError drop(const char* dn) const;
    [[nodiscard]] LdapError dropAll(const char* dn);

    // Values added per attribute by addAttributes and update.
    static const int kMaxValues = 500;

private:
    LDAP* handle() const;
    void releaseResult();
    // 0; 84 when the current entry cannot be decoded, 90 when its values
    // did not fit in memory; the DN and the set are empty then.
    [[nodiscard]] int fillFromCurrent();
    // Whether every entry of the held result lies within `scope` of `base`.
    bool allInScope(const char* base, int scope) const;
    // Sends the modifications; on success this is entry `dn`.
    [[nodiscard]] LdapError sendModify(const char* dn, LdapModList& mods);

    const Ldap* ldap_;
    LDAPMessage* current_;
    LDAPMessage* result_;
    QVString dn_;
    int numEntries_;
    NVPair attrs_;
};

#endif
