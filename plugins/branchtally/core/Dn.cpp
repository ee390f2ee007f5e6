// Splitting normalised DN texts at their RDN boundaries.
#include "plugins/branchtally/core/Dn.h"

#include <algorithm>

namespace branchtally::core {

namespace {

// Offsets of the commas that end an RDN: not escaped, not quoted.
std::vector<std::size_t> separators(const std::string& dn) {
    std::vector<std::size_t> at;
    bool quoted = false;
    for (std::size_t i = 0; i < dn.size(); ++i) {
        char c = dn[i];
        if (c == '\\') {
            // In "cn=a\,b,dc=x" this steps over the first comma, leaving only the one before dc=x.
            // For a hex pair the second digit is then read as an ordinary character.
            ++i;  // the escaped character (or the first of two hex digits)
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            at.push_back(i);
        }
    }
    return at;
}

}  // namespace

std::vector<std::string> rdnsFromRoot(const std::string& dn) {
    std::vector<std::string> rdns;
    // Without this an empty DN would yield one empty RDN.
    if (dn.empty())
        return rdns;
    std::size_t start = 0;
    for (std::size_t comma : separators(dn)) {
        rdns.push_back(dn.substr(start, comma - start));
        start = comma + 1;
    }
    rdns.push_back(dn.substr(start));
    std::reverse(rdns.begin(), rdns.end());
    return rdns;
}

std::string parentOf(const std::string& dn) {
    std::vector<std::size_t> at = separators(dn);
    // A DN of a single RDN has the empty DN as its parent.
    if (at.empty())
        return std::string();
    return dn.substr(at.front() + 1);
}

// Nearest parent first; neither dn itself nor the empty DN is included, so "dc=x" yields nothing.
std::vector<std::string> ancestorsOf(const std::string& dn) {
    std::vector<std::string> up;
    for (std::size_t comma : separators(dn))
        up.push_back(dn.substr(comma + 1));
    return up;
}

bool isWithin(const std::string& dn, const std::string& base) {
    if (dn == base)
        return true;
    if (base.empty())
        return !dn.empty();
    // Comparing only just after a separator keeps a base from matching in the middle of an RDN.
    for (std::size_t comma : separators(dn))
        if (dn.compare(comma + 1, std::string::npos, base) == 0)
            return true;
    return false;
}

// Compares from the root down, so an entry sorts before everything below it and a subtree stays
// together: "dc=x", then "cn=a,dc=x", then "dc=y".
int treeOrder(const std::string& a, const std::string& b) {
    std::vector<std::string> x = rdnsFromRoot(a);
    std::vector<std::string> y = rdnsFromRoot(b);
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        int c = x[i].compare(y[i]);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (x.size() == y.size())
        return 0;
    return x.size() < y.size() ? -1 : 1;
}

}  // namespace branchtally::core
