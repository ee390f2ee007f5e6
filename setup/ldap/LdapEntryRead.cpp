// LdapEntry: the cursor over a search result and the attribute set.
#include "setup/ldap/LdapEntry.h"

#include <cstdlib>
#include <cstring>
#include <new>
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

LdapEntry::LdapEntry(const Ldap* ldap) : ldap_(ldap), current_(nullptr), result_(nullptr), dn_(""), numEntries_(0) {}

LdapEntry::~LdapEntry() { releaseResult(); }

void LdapEntry::change_ldap(Ldap* ldap) { ldap_ = ldap; }

LDAP* LdapEntry::handle() const { return ldap_ ? ldap_->handle() : nullptr; }

void LdapEntry::releaseResult() {
    if (result_)
        ldap_msgfree(result_);
    result_ = nullptr;
    current_ = nullptr;
}

LdapError LdapEntry::retrieve(const char* dn) { return retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_BASE, dn); }

LdapError LdapEntry::retrieve(const char* filter, int scope, const char* base) {
    releaseResult();
    numEntries_ = 0;
    LDAP* ld = handle();
    if (!ld)
        return LdapError(LDAP_SETUP_CLIENT_FAILURE, "");
    LDAPMessage* res = nullptr;
    int rc = ldap_search_ext_s(ld, base, scope, filter, const_cast<char**>(kRetrieveAttrs), 0, nullptr, nullptr,
                               nullptr, 0, &res);
    result_ = res;
    rc = ldapClassicCode(rc);
    rc = ldap_->outcome(rc, res);
    if (rc == LDAP_NO_SUCH_OBJECT)
        return LdapError(LDAP_SETUP_NOT_FOUND, "");
    if (rc != LDAP_SUCCESS)
        return LdapError(rc, "");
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

bool LdapEntry::allInScope(const char* base, int scope) const {
    LDAP* ld = handle();
    std::optional<DnKey> where = dnKey(base ? base : "", base ? std::strlen(base) : 0);
    if (!where)
        return false;
    for (LDAPMessage* e = ldap_first_entry(ld, result_); e; e = ldap_next_entry(ld, e)) {
        BerElement* ber = nullptr;
        berval text = {0, nullptr};
        bool fits = ldap_get_dn_ber(ld, e, &ber, &text) == LDAP_SUCCESS && text.bv_val;
        if (fits) {
            std::optional<DnKey> dn = dnKey(text.bv_val, text.bv_len);
            fits = dn && dnInScope(*dn, *where, scope);
        }
        if (ber)
            ber_free(ber, 0);
        if (!fits)
            return false;
    }
    return true;
}

namespace {

// Values reach the attribute set in batches: one list lookup serves a whole
// batch, and the copies that give each value its ending zero byte share one
// small buffer instead of a heap block each.
class ValueBatch {
public:
    explicit ValueBatch(NVPair& attrs) : attrs_(attrs), text_(kBytes) {}

    void start(const berval& name) {
        name_.assign(name.bv_val, strnlen(name.bv_val, name.bv_len));
        given_ = 0;
    }

    // Whether the attribute's values reached the set: the set drops a value
    // it has no memory for without a word, and an attribute without its
    // values must not pass for one read whole.
    bool landed() const { return given_ == 0 || attrs_.numListItems(name_.c_str()) > 0; }

    // Taken as a C string: a zero byte ends the value.
    void add(const berval& value) {
        ++given_;
        size_t n = strnlen(value.bv_val, value.bv_len);
        if (n + 1 > kBytes - used_)
            flush();
        if (n + 1 > kBytes) {
            std::string big(value.bv_val, n);
            attrs_.add(name_.c_str(), big.c_str());
            return;
        }
        char* copy = text_.data() + used_;
        memcpy(copy, value.bv_val, n);
        copy[n] = '\0';
        used_ += n + 1;
        items_.push_back(copy);
    }

    void flush() {
        if (!items_.empty()) {
            items_.push_back(nullptr);
            attrs_.add(name_.c_str(), items_.data());
        }
        items_.clear();
        used_ = 0;
    }

private:
    static const size_t kBytes = size_t{64} << 10;
    NVPair& attrs_;
    std::string name_;
    std::vector<char> text_;
    size_t used_ = 0;
    size_t given_ = 0;
    std::vector<char*> items_;
};

}  // namespace

int LdapEntry::fillFromCurrent() {
    // Nothing of the entry before stays, whatever happens below.
    dn_ = "";
    attrs_.clear();
    LDAP* ld = handle();
    const int undecodable = ldapClassicCode(LDAP_DECODING_ERROR);
    if (!ld || !current_)
        return undecodable;
    // The DN, names and values are read in place from the message; the
    // library makes no copies of its own.
    BerElement* ber = nullptr;
    berval text = {0, nullptr};
    if (ldap_get_dn_ber(ld, current_, &ber, &text) != LDAP_SUCCESS || !text.bv_val) {
        if (ber)
            ber_free(ber, 0);
        return undecodable;
    }
    QVString dn(text.bv_val, static_cast<int>(strnlen(text.bv_val, text.bv_len)));
    ValueBatch batch(attrs_);
    BerVarray values = nullptr;
    int rc;
    bool whole = true;
    while ((rc = ldap_get_attribute_ber(ld, current_, ber, &text, &values)) == LDAP_SUCCESS && text.bv_val) {
        try {
            batch.start(text);
            for (BerVarray v = values; v && v->bv_val; ++v)
                batch.add(*v);
            batch.flush();
            whole = whole && batch.landed();
        } catch (const std::bad_alloc&) {
            whole = false;
        }
        ber_memfree(values);
        values = nullptr;
        if (!whole)
            break;
    }
    ber_free(ber, 0);
    if (rc != LDAP_SUCCESS || !whole) {
        attrs_.clear();
        return whole ? undecodable : ldapClassicCode(LDAP_NO_MEMORY);
    }
    dn_ = dn;
    return LDAP_SUCCESS;
}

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

const char* LdapEntry::entryDN() const { return dn_.length() ? dn_.data() : nullptr; }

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

void LdapEntry::setAttribute(const char* name, const char* value) {
    if (!name)
        return;
    attrs_.delList(name);
    attrs_.add(name, value);
}

void LdapEntry::addAttribute(const char* name, const char* value) { attrs_.add(name, value); }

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
