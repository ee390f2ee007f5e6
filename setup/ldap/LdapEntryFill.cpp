// LdapEntry: filling the attribute set from the entry the cursor stands on.
#include "setup/ldap/LdapEntry.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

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
