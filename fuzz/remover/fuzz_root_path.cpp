// Server roots written as paths: the form is stable, has no empty or "."
// component and no trailing slash, and names the same root as the input.
#include "remover/RootPath.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t cut = text.find('\n');
    std::string a = text.substr(0, cut), b = cut == std::string::npos ? a : text.substr(cut + 1);
    std::string form = rootPathForm(a);
    if (rootPathForm(form) != form || !sameRootPath(a, form))
        abort();
    if (!a.empty() && a[0] == '/') {
        if (form.empty() || form[0] != '/' || form.find("//") != std::string::npos ||
            form.find("/./") != std::string::npos || (form.size() > 1 && form.back() == '/') ||
            (form.size() >= 2 && form.compare(form.size() - 2, 2, "/.") == 0))
            abort();
    }
    if (sameRootPath(a, b) != sameRootPath(b, a))
        abort();
    // one path is never another spelling of itself
    if (sameRootPath(a, b) && rootSpelledOtherwise(a, b))
        abort();
    return 0;
}
