/*
 * Compares server roots and host names in two grades: the same, and different but easily taken for
 * each other. Each side is reduced to a normal form and the strings are compared; only
 * sameDirectory asks the file system. The two SpelledOtherwise functions return false for names
 * that are the same, so a caller has to test sameness separately.
 */
#include "remover/RootPath.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// Letters in one case, runs of blanks as one blank, none at either end.
std::string folded(const std::string& s) {
    std::string out;
    bool blank = false;
    for (unsigned char c : s) {
        if (c == ' ') {
            blank = true;
            continue;
        }
        // A blank is written only when another character follows, which drops those at either end:
        // "  Srv   A " becomes "srv a".
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

bool sameDirectory(const std::string& a, const std::string& b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    // realpath fails for a path that does not exist, and the answer is then false.
    return realpath(a.c_str(), ra) && realpath(b.c_str(), rb) && std::string(ra) == rb;
}

std::string hostForm(std::string h) {
    h = folded(h);
    while (!h.empty() && h.back() == '.')
        h.pop_back();
    return h;
}

}  // namespace

std::string rootPathForm(const std::string& path) {
    std::string out;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".")
            out += "/" + part;
        at = end + 1;
    }
    if (out.empty())
        return path.empty() || path[0] != '/' ? path : "/";
    // a relative path keeps being relative
    return path[0] == '/' ? out : out.substr(1);
}

bool sameRootPath(const std::string& a, const std::string& b) { return rootPathForm(a) == rootPathForm(b); }

bool rootSpelledOtherwise(const std::string& a, const std::string& b) {
    if (sameRootPath(a, b))
        return false;
    return folded(rootPathForm(a)) == folded(rootPathForm(b)) || sameDirectory(a, b);
}

bool hostSpelledOtherwise(const std::string& a, const std::string& b) {
    if (a == b)
        return false;
    std::string x = hostForm(a), y = hostForm(b);
    if (x == y)
        return true;
    auto firstLabel = [](const std::string& h) { return h.substr(0, h.find('.')); };
    bool xShort = x.find('.') == std::string::npos, yShort = y.find('.') == std::string::npos;
    // "web" matches "web.lan", but "web.lan" and "web.org" do not match, since neither is a bare
    // label.
    return !x.empty() && !y.empty() && ((xShort && x == firstLabel(y)) || (yShort && y == firstLabel(x)));
}
