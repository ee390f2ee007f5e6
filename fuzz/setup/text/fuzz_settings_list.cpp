// Edits of one settings list driven by arbitrary bytes, checked against a
// plain model: items keep insertion order, an item equal to one that is there
// (as strcasecmp compares) is not added again, lookups and deletes take the
// first equal item. Long runs of adds push the list past the point where it
// gets an index, and rewrites and copies exercise the index's rebuilds.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "setup/text/SettingsTree.h"

namespace {

// Keys of lengths around the word size, from a small space so that repeats
// and case variants meet often.
std::string key(uint8_t a, uint8_t b) {
    static const char* const stems[] = {"", "k", "uid=", "member", "ou=People,", "cn=Directory Man"};
    std::string k = stems[a % 6];
    k += std::to_string(b % 97);
    if (a & 0x40)
        k += ",dc=example,dc=test";
    for (size_t i = 0; i < k.size(); ++i)
        if ((a & 0x80) && (i % 2 == 0) && k[i] >= 'a' && k[i] <= 'z')
            k[i] = static_cast<char>(k[i] - 'a' + 'A');
    if (a & 0x20)
        k += "\xc3\xa9";  // bytes that do not fold
    return k;
}

int modelFind(const std::vector<std::string>& model, const std::string& item) {
    for (size_t i = 0; i < model.size(); ++i)
        if (strcasecmp(model[i].c_str(), item.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

void check(const ADM_piTree* tree, const std::vector<std::string>& model) {
    char** items = nullptr;
    int n = ADM_pi_list(tree, "L", &items);
    if (n < 0) {
        if (!model.empty())
            abort();
        return;
    }
    if (static_cast<size_t>(n) != model.size())
        abort();
    for (int i = 0; i < n; ++i)
        if (model[static_cast<size_t>(i)] != items[i])
            abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ADM_piTree* tree = ADM_pi_init(nullptr);
    std::vector<std::string> model;
    bool listMade = false;
    for (size_t i = 0; i + 2 < size; i += 3) {
        uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        std::string item = key(a, b);
        switch (op % 8) {
        case 0:
        case 1:
            ADM_pi_setCapability(tree, "L", item.c_str());
            listMade = true;
            if (modelFind(model, item) < 0)
                model.push_back(item);
            break;
        case 2: {
            // A run of distinct adds, to reach long lists from short inputs.
            for (int j = 0; j < (op >> 3) + 1; ++j) {
                std::string more = key(a, static_cast<uint8_t>(b + j)) + "#" + std::to_string(j);
                ADM_pi_setCapability(tree, "l", more.c_str());
                listMade = true;
                if (modelFind(model, more) < 0)
                    model.push_back(more);
            }
            break;
        }
        case 3: {
            ADM_pi_delCapability(tree, "L", item.c_str());
            int at = modelFind(model, item);
            if (at >= 0)
                model.erase(model.begin() + at);
            break;
        }
        case 4: {
            int found = ADM_pi_canDo(tree, "L", item.c_str());
            int expected = !listMade ? -1 : modelFind(model, item) >= 0 ? 1 : 0;
            if (found != expected)
                abort();
            break;
        }
        case 5:
            // Rewriting an item in place may make it equal to another one.
            if (!model.empty()) {
                size_t at = b % model.size();
                ADM_pi_replaceListItem(&tree->lists[0], static_cast<int>(at), strdup(item.c_str()));
                model[at] = item;
            }
            break;
        case 6: {
            ADM_piTree* copy = ADM_pi_init(nullptr);
            ADM_pi_copy(copy, tree);
            ADM_pi_done(tree);
            tree = copy;
            break;
        }
        default: {
            // A pair of the list's name joins the list, as a read-back list
            // does: split at commas and blanks, empty pieces dropped.
            std::string value = item + "," + key(b, a);
            ADM_pi_setValue(tree, "L", value.c_str());
            ADM_pi_2List(tree, "L");
            size_t at = 0;
            while ((at = value.find_first_not_of(", ", at)) != std::string::npos) {
                size_t end = value.find_first_of(", ", at);
                std::string piece = value.substr(at, end - at);
                listMade = true;
                if (modelFind(model, piece) < 0)
                    model.push_back(piece);
                at = end;
            }
            break;
        }
        }
        if (op & 0x80)
            check(tree, model);
    }
    check(tree, model);
    ADM_pi_done(tree);
    return 0;
}
