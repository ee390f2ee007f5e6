// LdapEntry: the cursor over a search result and the attribute set.
#include "setup/ldap/LdapEntry.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/DnScope.h"
#include "setup/ldap/Ldap.h"

namespace {

// Asked for by every retrieve: all user attributes and these operational ones.
const char* const kRetrieveAttrs[] = {"*",
                                      "aci",
                                      "passwordExpirationTime",
                                      "passwordExpWarned",
                                      "passwordRetryCount",
                                      "retryCountResetTime",
                                      "accountUnlockTime",
                                      "passwordHistory",
                                      "passwordAllowChangeTime",
                                      "qvUniqueId",
                                      "qvLookthroughLimit",
                                      "qvSizeLimit",
                                      "qvTimeLimit",
                                      "qvIdleTimeout",
                                      "qvRole",
                                      "qvRoleDN",
                                      "qvAccountLock",
                                      nullptr};

}  // namespace

// No search runs here: until retrieve succeeds, entryDN() is null and next() gives 153.
LdapEntry::LdapEntry(const Ldap* ldap) : ldap_(ldap), current_(nullptr), result_(nullptr), dn_(""), numEntries_(0) {}

LdapEntry::~LdapEntry() { releaseResult(); }

// Only the connection changes. The DN and the attribute set stay, so an entry read over one
// connection can be written over another.
void LdapEntry::change_ldap(Ldap* ldap) { ldap_ = ldap; }

LDAP* LdapEntry::handle() const { return ldap_ ? ldap_->handle() : nullptr; }

// current_ points into result_ and owns nothing, so both are cleared together; a second call then
// finds nothing to free.
void LdapEntry::releaseResult() {
    if (result_)
        ldap_msgfree(result_);
    result_ = nullptr;
    current_ = nullptr;
}

LdapError LdapEntry::retrieve(const char* dn) { return retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_BASE, dn); }

// Runs the search, checks every returned DN, then loads the first entry into the set; next()
// reaches the others. When it fails before fillFromCurrent, the cursor and the count are reset but
// the DN and the attribute set of the former entry remain.
LdapError LdapEntry::retrieve(const char* filter, int scope, const char* base) {
    releaseResult();
    numEntries_ = 0;
    LDAP* ld = handle();
    if (!ld)
        return LdapError(LDAP_SETUP_CLIENT_FAILURE, "");
    LDAPMessage* res = nullptr;
    int rc = ldap_search_ext_s(ld, base, scope, filter, const_cast<char**>(kRetrieveAttrs), 0, nullptr, nullptr,
                               nullptr, 0, &res);
    // Stored before the code is looked at: a failed search can still hand back messages, which
    // releaseResult or the destructor then frees.
    result_ = res;
    // outcome reads errno, so nothing that could change it may come between the search and that
    // call; this conversion is plain arithmetic.
    rc = ldapClassicCode(rc);
    rc = ldap_->outcome(rc, res);
    if (rc == LDAP_NO_SUCH_OBJECT)
        return LdapError(LDAP_SETUP_NOT_FOUND, "");
    if (rc != LDAP_SUCCESS)
        return LdapError(rc, "");
    // Only entries count, so a result made up of references alone gives 0 and ends as 153, as does
    // the -1 that ldap_count_entries returns on an error.
    numEntries_ = res ? ldap_count_entries(ld, res) : 0;
    if (numEntries_ <= 0) {
        numEntries_ = 0;
        return LdapError(LDAP_SETUP_NOT_FOUND, "");
    }
    // What callers do with an entry (write below it, delete it) is only
    // sound for entries where they looked.
    if (!allInScope(base, scope)) {
        releaseResult();
        numEntries_ = 0;
        return LdapError(LDAP_SETUP_OUT_OF_SCOPE, "");
    }
    current_ = ldap_first_entry(ld, res);
    if (int filled = fillFromCurrent()) {
        releaseResult();
        numEntries_ = 0;
        return LdapError(filled, "");
    }
    // With one entry there is nothing left to step to: the message would
    // only double the memory the attribute set already takes.
    if (numEntries_ == 1)
        releaseResult();
    return LdapError(LDAP_SUCCESS, "");
}

// A null base stands for the empty DN. A base that does not parse, or a single entry that does not
// fit, fails the whole result.
bool LdapEntry::allInScope(const char* base, int scope) const {
    LDAP* ld = handle();
    std::optional<DnKey> where = dnKey(base ? base : "", base ? std::strlen(base) : 0);
    if (!where)
        return false;
    // These two calls pass over search references in the chain, so only entries are tested.
    for (LDAPMessage* e = ldap_first_entry(ld, result_); e; e = ldap_next_entry(ld, e)) {
        BerElement* ber = nullptr;
        berval text = {0, nullptr};
        bool fits = ldap_get_dn_ber(ld, e, &ber, &text) == LDAP_SUCCESS && text.bv_val;
        if (fits) {
            // The full length goes in, so a zero byte inside the DN is seen instead of cutting the
            // DN short there.
            std::optional<DnKey> dn = dnKey(text.bv_val, text.bv_len);
            fits = dn && dnInScope(*dn, *where, scope);
        }
        // Released on each pass, also when reading the DN failed. The 0 leaves the buffer alone,
        // because it belongs to the message, as does the text that bv_val points to.
        if (ber)
            ber_free(ber, 0);
        if (!fits)
            return false;
    }
    return true;
}

// Moves on only in a result of two or more entries; a single entry's message is already released,
// so the answer is 153. At the end the cursor and the set stay on the last entry, and calling
// again gives 153 again. When the following entry cannot be read, the cursor has moved already and
// the set is empty.
LdapError LdapEntry::next() {
    if (!current_ || numEntries_ < 2)
        return LdapError(LDAP_SETUP_NOT_FOUND, "");
    LDAPMessage* following = ldap_next_entry(handle(), current_);
    if (!following)
        return LdapError(LDAP_SETUP_NOT_FOUND, "");
    current_ = following;
    if (int filled = fillFromCurrent())
        return LdapError(filled, "");
    return LdapError(LDAP_SUCCESS, "");
}

// Works on a result of its own, so the cursor and the attribute set are untouched. Every failure
// gives 0, a timeout included, so 0 does not prove that the entry is absent.
Bool LdapEntry::exists(const char* dn) {
    LDAP* ld = handle();
    if (!ld)
        return 0;
    LDAPMessage* res = nullptr;
    int rc =
        ldap_search_ext_s(ld, dn, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, nullptr, 0, nullptr, nullptr, nullptr, 0, &res);
    Bool found = 0;
    rc = ldap_->outcome(ldapClassicCode(rc), res);
    if (rc == LDAP_SUCCESS && res) {
        std::optional<DnKey> asked = dnKey(dn ? dn : "", dn ? std::strlen(dn) : 0);
        LDAPMessage* e = ldap_first_entry(ld, res);
        BerElement* ber = nullptr;
        berval text = {0, nullptr};
        // only the entry asked for counts, not whatever else came back
        if (e && asked && ldap_get_dn_ber(ld, e, &ber, &text) == LDAP_SUCCESS && text.bv_val) {
            std::optional<DnKey> got = dnKey(text.bv_val, text.bv_len);
            if (got && *got == *asked) {
                // Takes the server's spelling of the DN. entryDN() names this entry from here on,
                // while the attribute set still holds whatever was read before.
                dn_ = QVString(text.bv_val, static_cast<int>(text.bv_len));
                found = 1;
            }
        }
        if (ber)
            ber_free(ber, 0);
    }
    if (res)
        ldap_msgfree(res);
    return found;
}

// An entry whose DN is empty, such as the server's root entry, reads the same as no entry.
const char* LdapEntry::entryDN() const { return dn_.length() ? dn_.data() : nullptr; }

// Gives the first value only, as a copy that later changes to the set cannot touch; null also when
// memory runs out.
char* LdapEntry::getAttribute(const char* name) const {
    if (!name)
        return nullptr;
    const char* first = attrs_.getListItem(name, 0);
    return first ? strdup(first) : nullptr;
}

char** LdapEntry::getAttributes(const char* name) const { return name ? attrs_.getListItems(name) : nullptr; }

void LdapEntry::freeAttributes(char** values) { NVPair::freeListItems(values); }

char** LdapEntry::getAttributeNames() const {
    int n = attrs_.numList();
    if (n <= 0)
        return nullptr;
    // calloc zeroes one slot more than there are names. That slot ends the array, and the zeroes
    // also mark the end of a half-filled one when it is released below.
    char** names = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    if (!names)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        names[i] = strdup(attrs_.list(i));
        if (!names[i]) {
            NVPair::freeListItems(names);
            return nullptr;
        }
    }
    return names;
}

void LdapEntry::freeAttributeNames(char** names) { NVPair::freeListItems(names); }

Bool LdapEntry::checkAttribute(const char* name, const char* value) const { return attrs_.inList(name, value); }

// All former values of the name go, not just one; addAttribute is the call that keeps them.
void LdapEntry::setAttribute(const char* name, const char* value) {
    if (!name)
        return;
    attrs_.delList(name);
    attrs_.add(name, value);
}

void LdapEntry::addAttribute(const char* name, const char* value) { attrs_.add(name, value); }

// Values from index 500 on are left out without notice, so a caller with more has to split them
// over several calls.
void LdapEntry::addAttributes(const char* name, char** values) {
    if (!name || !values)
        return;
    for (int i = 0; i < kMaxValues && values[i]; ++i)
        attrs_.add(name, values[i]);
}

void LdapEntry::deleteAttribute(const char* name) { attrs_.delList(name); }

void LdapEntry::printEntry(const char* file) const {
    if (file)
        (void)attrs_.write(file);  // a debugging aid, which returns nothing
}
