// LdapEntry: sending the attribute set to the server, and deleting entries.
#include "setup/ldap/LdapEntry.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/DnScope.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapDn.h"
#include "setup/ldap/LdapModList.h"

namespace {

// Copies of at most `limit` values (all for a negative limit), or null.
char** copyValues(const NVPair& set, const char* name, int limit = -1) {
    char** values = set.getListItems(name);
    if (values && limit >= 0) {
        for (int i = 0; values[i]; ++i) {
            if (i >= limit) {
                // Frees the surplus and nulls its slots: with a limit of 500 and 600 values,
                // indexes 500 to 599 are freed and index 500 becomes the end of the array.
                for (int j = i; values[j]; ++j) {
                    std::free(values[j]);
                    values[j] = nullptr;
                }
                break;
            }
        }
    }
    return values;
}

// Tells a name with values from one that is merely listed; insert, update and replace use it so as
// not to send an add without values.
bool hasValues(const NVPair& set, const char* name) { return set.numListItems(name) > 0; }

bool isExpirationTime(const char* name) {
    return std::strcmp(name, "passwordExpirationTime") == 0 || std::strcmp(name, "passwordexpirationtime") == 0;
}

// Adds the value(s) of the first RDN of `dn` to `set`: the naming value.
void addNamingValue(NVPair& set, const char* dn) {
    LDAPDN parsed = nullptr;
    if (!dn || ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS || !parsed)
        return;
    // The first RDN is itself a null-terminated array, since it may have several parts:
    // "cn=a+uid=b,o=x" adds both cn "a" and uid "b".
    if (LDAPRDN rdn = parsed[0]) {
        for (int i = 0; rdn[i]; ++i) {
            // A berval carries a length and need not end in a zero byte, so both parts go through
            // a string first.
            std::string attr(rdn[i]->la_attr.bv_val, rdn[i]->la_attr.bv_len);
            std::string value(rdn[i]->la_value.bv_val, rdn[i]->la_value.bv_len);
            set.add(attr.c_str(), value.c_str());
        }
    }
    ldap_dnfree(parsed);
}

}  // namespace

// Shared end of update and replace. With no modifications nothing is sent, and the call still
// counts as a success.
LdapError LdapEntry::sendModify(const char* dn, LdapModList& mods) {
    int rc = LDAP_SUCCESS;  // nothing to change
    if (!mods.empty()) {
        LDAP* ld = handle();
        rc = ld ? ldapClassicCode(ldap_modify_ext_s(ld, dn, mods.mods(), nullptr, nullptr)) : LDAP_SETUP_CLIENT_FAILURE;
        if (ld)
            rc = ldap_->outcome(rc, nullptr);
    }
    if (rc == LDAP_SUCCESS) {
        // The object now stands for the entry written, not for one the cursor was on; with a count
        // of 1, next() gives 153.
        dn_ = dn;
        numEntries_ = 1;
    }
    LdapError out;
    out = rc;
    return out;
}

LdapError LdapEntry::insert(const char* dn) {
    // libldap aborts on a null DN
    if (!dn)
        return LdapError(LDAP_SETUP_MISSING_ARGUMENT, "");
    if (attrs_.numList() == 0)
        return LdapError(LDAP_SETUP_NO_ATTRIBUTES, "");
    // Must follow the check for an empty set, which could not fail after it. The value stays in
    // the set after the call, whatever the server answers.
    attrs_.add("objectclass", "top");
    LDAP* ld = handle();
    if (!ld)
        return LdapError(LDAP_SETUP_CLIENT_FAILURE, "");
    LdapModList mods;
    for (int i = 0; i < attrs_.numList(); ++i) {
        const char* name = attrs_.list(i);
        if (hasValues(attrs_, name))  // an add needs at least one value
            mods.add(LDAP_MOD_ADD, name, copyValues(attrs_, name));
    }
    int rc = ldapClassicCode(ldap_add_ext_s(ld, dn, mods.mods(), nullptr, nullptr));
    rc = ldap_->outcome(rc, nullptr);
    if (rc == LDAP_SUCCESS) {
        dn_ = dn;
        numEntries_ = 1;
    }
    return LdapError(rc, "");
}

// Merges the set into the entry: with mail "a" on the server and "b" in the set, the replace sent
// holds both. Attributes the set does not name are left alone.
LdapError LdapEntry::update(const char* dn) {
    LdapError out;
    if (!dn) {
        out = LDAP_SETUP_MISSING_ARGUMENT;
        return out;
    }
    if (attrs_.numList() == 0)
        return LdapError(LDAP_SETUP_NO_ATTRIBUTES, "");
    LdapEntry server(ldap_);
    LdapError read = server.retrieve(dn);
    // An entry that is not there stops the call with 153 before anything is written; update does
    // not create entries.
    if (read.code() != 0)
        return read;
    LdapModList mods;
    for (int i = 0; i < attrs_.numList(); ++i) {
        const char* name = attrs_.list(i);
        // a name listed without values has nothing to add: left alone
        if (!hasValues(attrs_, name))
            continue;
        // The server has no values to keep, so ours go alone. A replace also creates an attribute
        // that is absent.
        if (!hasValues(server.attrs_, name)) {
            mods.add(LDAP_MOD_REPLACE, name, copyValues(attrs_, name));
        } else if (*attrs_.getListItem(name, 0) == '\0') {
            // An empty first value is the sign to remove the attribute; a delete without values
            // takes all of them.
            mods.add(LDAP_MOD_DELETE, name, nullptr);
        } else {
            // The merge happens in the scratch entry's set, so attrs_ keeps just the caller's
            // values. The copies are freed right after, which relies on add taking its own.
            char** mine = copyValues(attrs_, name, kMaxValues);
            for (char** v = mine; v && *v; ++v)
                server.attrs_.add(name, *v);
            NVPair::freeListItems(mine);
            mods.add(LDAP_MOD_REPLACE, name, copyValues(server.attrs_, name));
        }
    }
    return sendModify(dn, mods);
}

// Makes the entry match the set: attributes in both are replaced, those only in the set added,
// those only on the server removed. The read also brings aci and the other operational attributes
// that retrieve asks for, so these go too when the set lacks them.
LdapError LdapEntry::replace(const char* dn) {
    LdapError out;
    if (!dn) {
        out = LDAP_SETUP_MISSING_ARGUMENT;
        return out;
    }
    if (attrs_.numList() == 0)
        return LdapError(LDAP_SETUP_NO_ATTRIBUTES, "");
    attrs_.add("objectclass", "top");
    LdapEntry server(ldap_);
    LdapError read = server.retrieve(dn);
    if (read.code() != 0)
        return read;
    // A server refuses to remove a value its RDN uses (result 67), so for "cn=a,o=x" the set must
    // hold cn "a" before the two sides are compared.
    addNamingValue(attrs_, dn);

    std::vector<std::string> names;
    // Compares without regard to case, so that "CN" on the server and "cn" in the set give one
    // modification, not two.
    auto listed = [&names](const char* name) {
        for (const std::string& n : names)
            if (strcasecmp(n.c_str(), name) == 0)
                return true;
        return false;
    };
    for (int i = 0; i < server.attrs_.numList(); ++i)
        names.push_back(server.attrs_.list(i));
    for (int i = 0; i < attrs_.numList(); ++i)
        if (!listed(attrs_.list(i)))
            names.push_back(attrs_.list(i));

    LdapModList mods;
    for (const std::string& n : names) {
        const char* name = n.c_str();
        bool mine = attrs_.listExists(name);
        bool theirs = server.attrs_.listExists(name);
        if (mine && theirs) {
            mods.add(LDAP_MOD_REPLACE, name, copyValues(attrs_, name));
        } else if (isExpirationTime(name)) {
            // A replace without values removes the attribute and, unlike a delete, also succeeds
            // when it is not there.
            mods.add(LDAP_MOD_REPLACE, name, mine ? copyValues(attrs_, name) : nullptr);
        } else if (mine) {
            if (hasValues(attrs_, name))
                mods.add(LDAP_MOD_ADD, name, copyValues(attrs_, name));
        } else {
            mods.add(LDAP_MOD_DELETE, name, nullptr);
        }
    }
    return sendModify(dn, mods);
}

LdapError LdapEntry::rename(const char* dn, const char* newRDN) {
    LdapError out;
    if (!newRDN || !dn) {
        out = LDAP_SETUP_MISSING_ARGUMENT;
        return out;
    }
    LDAP* ld = handle();
    // The null after newRDN keeps the entry under its present parent, and the 1 removes the old
    // naming value from it.
    int rc =
        ld ? ldapClassicCode(ldap_rename_s(ld, dn, newRDN, nullptr, 1, nullptr, nullptr)) : LDAP_SETUP_CLIENT_FAILURE;
    if (ld)
        rc = ldap_->outcome(rc, nullptr);
    out = rc;
    if (rc == LDAP_SUCCESS) {
        std::string renamed = newRDN;
        // Renaming "cn=a,o=x" to "cn=b" leaves "o=x" from index 1 on, which is put behind "cn=b".
        // An entry without a parent gets the new RDN alone. The attribute set is not touched and
        // keeps the old naming value.
        if (char** rdns = ldap_explode_dn(dn, 0)) {
            std::string parent = ldapJoinRdns(rdns, 1, LDAP_PATHSEP);
            if (!parent.empty())
                renamed += LDAP_PATHSEP + parent;
            ldap_memvfree(reinterpret_cast<void**>(rdns));
        }
        dn_ = renamed.c_str();
    }
    return out;
}

// Deletes a single entry. Servers refuse one that still has children (result 66), which is why
// dropAll works from the leaves up.
LdapError LdapEntry::drop(const char* dn) const {
    if (!dn)
        return LdapError(LDAP_SETUP_MISSING_ARGUMENT, "");
    LDAP* ld = handle();
    if (!ld)
        return LdapError(LDAP_SETUP_CLIENT_FAILURE, "");
    int rc = ldapClassicCode(ldap_delete_ext_s(ld, dn, nullptr, nullptr));
    rc = ldap_->outcome(rc, nullptr);
    return LdapError(rc, "");
}

LdapError LdapEntry::dropAll(const char* dn) {
    if (!dn)
        return LdapError(LDAP_SETUP_MISSING_ARGUMENT, "");
    // Parsed before any request, so a `dn` that does not parse deletes nothing.
    std::optional<DnKey> top = dnKey(dn, std::strlen(dn));
    if (!top)
        return LdapError(LDAP_INVALID_DN_SYNTAX, "");
    // Depth first, deepest entries deleted first, on a stack of our own: a
    // tree of any depth takes no call stack. Each level is searched once and
    // retrieve holds each child to one level below its parent, so every DN
    // used lies strictly below `dn`, and only siblings could repeat one.
    struct Level {
        std::string dn;
        std::vector<std::string> children;
        // Index of the child to enter next; when it reaches the number of children, the level's
        // own entry is due for deletion.
        size_t next = 0;
    };
    std::vector<Level> stack;
    // Pushes `at` with the DNs of its children, or pushes nothing and returns the error that ends
    // the walk. The search result dies with `found`, so the stack holds only strings.
    auto enter = [&](std::string at) -> LdapError {
        LdapEntry found(ldap_);
        LdapError read = found.retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_ONELEVEL, at.c_str());
        // 153 marks a leaf, which is pushed without children. A `dn` that does not exist passes
        // here too and gets its 32 from drop.
        if (read.code() != 0 && read.code() != LDAP_SETUP_NOT_FOUND)
            return read;
        Level level{std::move(at), {}, 0};
        std::set<std::vector<std::string>> seen;  // the children's own RDNs
        for (int i = 0; read.code() == 0 && i < found.numEntries(); ++i) {
            // retrieve has loaded the first child already, so stepping starts with the second.
            // Skipping an unreadable child would leave it below a parent about to be deleted.
            if (i > 0 && found.next().code() != 0)
                return LdapError(ldapClassicCode(LDAP_DECODING_ERROR), "");
            std::string child = found.entryDN() ? found.entryDN() : "";
            std::optional<DnKey> key = dnKey(child);
            if (!key || !dnStrictlyBelow(*key, *top))
                return LdapError(LDAP_SETUP_OUT_OF_SCOPE, "");
            // Siblings share their parent, so the RDN alone tells them apart. A child entered
            // twice would be gone the second time, and its delete would fail with 32.
            if (seen.insert(key->front()).second)
                level.children.push_back(std::move(child));
        }
        stack.push_back(std::move(level));
        return LdapError();
    };
    LdapError step = enter(dn);
    // With B below A below `dn`, the stack grows to `dn`, A, B; then B, A and `dn` are deleted in
    // that order. The first error stops the loop.
    while (step.code() == 0 && !stack.empty()) {
        Level& level = stack.back();
        if (level.next < level.children.size()) {
            // Moved to a local and counted before enter runs: its push_back may relocate the
            // levels, after which `level` must not be used.
            std::string child = std::move(level.children[level.next++]);
            step = enter(std::move(child));
            continue;
        }
        // The delete comes before the pop, which destroys the string it reads.
        step = drop(level.dn.c_str());
        stack.pop_back();
    }
    return step;
}
