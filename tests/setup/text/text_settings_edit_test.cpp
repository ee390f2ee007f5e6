#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include <unistd.h>

#include "setup/text/SettingsTree.h"
#include "tests/setup/text/text_files.h"
#include "tests/setup/text/text_tree_dump.h"

namespace {

// One fresh tree per test.
class TextSettingsEdit : public ::testing::Test {
protected:
    void TearDown() override { ADM_pi_done(t_); }
    ADM_piTree* t_ = ADM_pi_init(nullptr);
};

TEST_F(TextSettingsEdit, CanDo) {
    ADM_pi_setBoolean(t_, "Secure", "false");
    ADM_pi_setBoolean(t_, "Fast", "TRUE");
    EXPECT_EQ(ADM_pi_canDo(t_, "secure", nullptr), 0);
    EXPECT_EQ(ADM_pi_canDo(t_, "FAST", nullptr), 1);
    EXPECT_EQ(ADM_pi_canDo(t_, "absent", nullptr), -1);
    EXPECT_EQ(ADM_pi_canDo(t_, nullptr, nullptr), -1);

    EXPECT_EQ(ADM_pi_canDo(t_, "L", "x"), -1);
    ADM_pi_setCapability(t_, "L", "x");
    EXPECT_EQ(ADM_pi_canDo(t_, "l", "X"), 1);
    EXPECT_EQ(ADM_pi_canDo(t_, "L", "y"), 0);
    ADM_pi_delCapability(t_, "L", "X");
    EXPECT_EQ(ADM_pi_canDo(t_, "L", "x"), 0);
    char** items = reinterpret_cast<char**>(&items);
    EXPECT_EQ(ADM_pi_list(t_, "L", &items), 0);  // the list stays, empty
    char** untouched = reinterpret_cast<char**>(&untouched);
    char** before = untouched;
    EXPECT_EQ(ADM_pi_list(t_, "none", &untouched), -1);
    EXPECT_EQ(untouched, before);
}

TEST_F(TextSettingsEdit, SetValueAndBoolean) {
    ADM_pi_setValue(t_, "k", "1");
    ADM_pi_setValue(t_, "K", "2");
    EXPECT_EQ(pairsOf(t_), (Pairs{{"k", "2"}}));
    // The stored pointer itself: nothing may be freed or changed.
    char* stored = ADM_pi_value(t_, "k");
    ADM_pi_setValue(t_, "k", stored);
    EXPECT_EQ(ADM_pi_value(t_, "k"), stored);
    EXPECT_STREQ(stored, "2");
    ADM_pi_setValue(t_, "other", stored);  // value taken from the tree
    EXPECT_STREQ(ADM_pi_value(t_, "other"), "2");
    ADM_pi_setValue(t_, "n", nullptr);
    ADM_pi_setValue(t_, nullptr, "v");
    EXPECT_EQ(t_->nameCount, 2);

    ADM_pi_setBoolean(t_, "b", "TRUE");
    ADM_pi_setBoolean(t_, "b", "yes");
    EXPECT_EQ(capsOf(t_), (Caps{{"b", true}}));
    ADM_pi_setBoolean(t_, "B", "False");
    ADM_pi_setBoolean(t_, "c", "yes");
    EXPECT_EQ(capsOf(t_), (Caps{{"b", false}}));
}

TEST_F(TextSettingsEdit, ListItemsKeepOrderAndSkipEqualOnes) {
    for (const char* item : {"b", "A", "B", "c", "a"})
        ADM_pi_setCapability(t_, "L", item);
    EXPECT_EQ(itemsOf(t_, "l"), (Items{"b", "A", "c"}));
    ADM_pi_setCapability(t_, "", "x");
    EXPECT_EQ(t_->listCount, 1);
}

TEST_F(TextSettingsEdit, LongListsBehaveLikeShortOnes) {
    // Past the point where lookups stop scanning, deletes and re-adds must
    // still see exactly the items that are there.
    const int n = 300;
    for (int i = 0; i < n; ++i)
        ADM_pi_setCapability(t_, "L", ("Item" + std::to_string(i)).c_str());
    for (int i = 0; i < n; ++i)
        ADM_pi_setCapability(t_, "L", ("ITEM" + std::to_string(i)).c_str());
    char** items = nullptr;
    ASSERT_EQ(ADM_pi_list(t_, "L", &items), n);
    EXPECT_STREQ(items[n - 1], ("Item" + std::to_string(n - 1)).c_str());
    ADM_pi_delCapability(t_, "L", "item7");
    EXPECT_EQ(ADM_pi_canDo(t_, "L", "Item7"), 0);
    EXPECT_EQ(ADM_pi_canDo(t_, "L", "item8"), 1);
    ADM_pi_setCapability(t_, "L", "item7");
    ASSERT_EQ(ADM_pi_list(t_, "L", &items), n);
    EXPECT_STREQ(items[n - 1], "item7");
    EXPECT_STREQ(items[7], "Item8");

    ADM_piList* list = &t_->lists[0];
    ADM_pi_replaceListItem(list, 0, strdup("Renamed"));
    EXPECT_EQ(ADM_pi_canDo(t_, "L", "item0"), 0);
    EXPECT_EQ(ADM_pi_canDo(t_, "L", "renamed"), 1);
}

TEST_F(TextSettingsEdit, ItemEqualityFoldsAsciiLettersOnly) {
    struct Case {
        const char* stored;
        const char* asked;
        int found;
    } cases[] = {
        {"Alpha", "aLPHA", 1},
        {"AZaz", "azAZ", 1},
        {"@", "`", 0},  // next to 'A' and 'a'
        {"[", "{", 0},  // next to 'Z' and 'z'
        {"\xc1", "\xe1", 0},
        {"uid=Member17,ou=People", "UID=member17,OU=people", 1},
        {"uid=member17,ou=people", "uid=member17,ou=peoplf", 0},
        {"abcdefgh", "ABCDEFGH", 1},
        {"abcdefgh", "abcdefg", 0},
        // Lengths past a whole word, where the last word overlaps the one before.
        {"abcdefghI", "ABCDEFGHi", 1},
        {"abcdefghi", "abcdefghj", 0},
        {"abcdefgh@", "abcdefgh`", 0},
        {"a\xc1"
         "cdefghijklmnop",
         "A\xe1"
         "CDEFGHIJKLMNOP",
         0},
        {"0123456789abcdeF", "0123456789ABCDEf", 1},
        {"0123456789abcdefZ", "0123456789abcdefz", 1},
        {"0123456789abcdefZ", "0123456789abcdef[", 0},
        {"", "", 1},
    };
    // Once with a short list and once with a long one, which is looked up
    // differently.
    for (int filler : {0, 100}) {
        for (const Case& c : cases) {
            ADM_piTree* t = ADM_pi_init(nullptr);
            for (int i = 0; i < filler; ++i)
                ADM_pi_setCapability(t, "L", ("filler" + std::to_string(i)).c_str());
            ADM_pi_setCapability(t, "L", c.stored);
            EXPECT_EQ(ADM_pi_canDo(t, "l", c.asked), c.found) << filler << " " << c.stored << " " << c.asked;
            ADM_pi_setCapability(t, "L", c.asked);
            char** items = nullptr;
            EXPECT_EQ(ADM_pi_list(t, "L", &items), filler + 2 - c.found) << c.asked;
            ADM_pi_done(t);
        }
    }
}

// A long list that keeps changing: texts given up, long texts and rewritten
// ones mix with the rest, and the list must still hold exactly its items
// (the sanitizer build checks that each text is released once).
TEST_F(TextSettingsEdit, LongListUnderChurnKeepsItsItems) {
    std::vector<std::string> model;
    for (int i = 0; i < 40; ++i) {
        model.push_back("base" + std::to_string(i));
        ADM_pi_setCapability(t_, "L", model.back().c_str());
    }
    std::string pad(500, 'x');
    for (int round = 0; round < 600; ++round) {
        std::string item = "churn" + std::to_string(round) + pad;
        if (round % 50 == 0)
            item += std::string(2000, 'y');  // longer than the list's chunks take
        ADM_pi_setCapability(t_, "L", item.c_str());
        model.push_back(item);
        if (round % 3 != 0) {
            ADM_pi_delCapability(t_, "L", model[40].c_str());
            model.erase(model.begin() + 40);
        }
        if (round % 97 == 0) {
            std::string fresh = "rewritten" + std::to_string(round);
            ADM_pi_replaceListItem(&t_->lists[0], 5, strdup(fresh.c_str()));
            model[5] = fresh;
        }
    }
    EXPECT_EQ(itemsOf(t_, "L"), model);
    for (size_t i = 0; i < model.size(); i += 7)
        EXPECT_EQ(ADM_pi_canDo(t_, "L", model[i].c_str()), 1) << i;
    EXPECT_EQ(ADM_pi_canDo(t_, "L", ("churn1" + pad).c_str()), 0);
}

// Equal items can meet in one list when an item is rewritten in place; the
// first of them answers lookups and goes first on delete, long list or short.
TEST_F(TextSettingsEdit, RewrittenItemsEqualToAnotherKeepFirstMatchRules) {
    for (int n : {8, 200}) {
        ADM_piTree* t = ADM_pi_init(nullptr);
        for (int i = 0; i < n; ++i)
            ADM_pi_setCapability(t, "L", ("member" + std::to_string(i)).c_str());
        EXPECT_EQ(ADM_pi_canDo(t, "L", "member5"), 1);
        ADM_pi_replaceListItem(&t->lists[0], n - 1, strdup("MEMBER3"));
        EXPECT_EQ(ADM_pi_canDo(t, "L", "member3"), 1) << n;
        ADM_pi_setCapability(t, "L", "Member3");
        ADM_pi_delCapability(t, "L", "member3");
        char** items = nullptr;
        ASSERT_EQ(ADM_pi_list(t, "L", &items), n - 1) << n;
        EXPECT_STREQ(items[3], "member4") << n;
        EXPECT_STREQ(items[n - 2], "MEMBER3") << n;
        EXPECT_EQ(ADM_pi_canDo(t, "L", "member3"), 1) << n;
        ADM_pi_delCapability(t, "L", "member3");
        EXPECT_EQ(ADM_pi_canDo(t, "L", "member3"), 0) << n;
        ASSERT_EQ(ADM_pi_list(t, "L", &items), n - 2) << n;
        EXPECT_STREQ(items[n - 3], ("member" + std::to_string(n - 2)).c_str()) << n;
        ADM_pi_done(t);
    }
}

// Random adds, deletes, lookups and in-place rewrites on one list against a
// plain model: the list must keep insertion order and strcasecmp equality
// however long it is. Rewrites leave equal items at several positions, and
// lookups and deletes must still take the first of them.
TEST_F(TextSettingsEdit, ListMatchesAModelUnderRandomEdits) {
    ADM_pi_setCapability(t_, "L", "seed");
    std::vector<std::string> model{"seed"};
    auto modelFind = [&](const std::string& item) {
        for (size_t i = 0; i < model.size(); ++i)
            if (strcasecmp(model[i].c_str(), item.c_str()) == 0)
                return static_cast<int>(i);
        return -1;
    };
    unsigned state = 7;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffff;
    };
    for (int step = 0; step < 6000; ++step) {
        unsigned r = next();
        // Few distinct keys, so deletes and repeats hit often; case varies.
        std::string item = "k" + std::to_string(r % 700);
        if (r & 0x8000)
            item[0] = 'K';
        switch (next() % 9) {
        case 0:
        case 1:
        case 2:
        case 3:
            ADM_pi_setCapability(t_, "L", item.c_str());
            if (modelFind(item) < 0)
                model.push_back(item);
            break;
        case 4:
        case 5:
            ADM_pi_delCapability(t_, "L", item.c_str());
            if (int at = modelFind(item); at >= 0)
                model.erase(model.begin() + at);
            break;
        case 6: {
            if (model.empty())
                break;
            size_t at = next() % model.size();
            ADM_pi_replaceListItem(&t_->lists[0], static_cast<int>(at), strdup(item.c_str()));
            model[at] = item;
            break;
        }
        default:
            ASSERT_EQ(ADM_pi_canDo(t_, "L", item.c_str()), modelFind(item) >= 0 ? 1 : 0)
                << "step " << step << " " << item;
        }
    }
    EXPECT_GT(model.size(), 100u);
    EXPECT_EQ(itemsOf(t_, "L"), model);
    for (const std::string& item : model)
        EXPECT_EQ(ADM_pi_canDo(t_, "L", item.c_str()), 1) << item;
}

TEST_F(TextSettingsEdit, Deletes) {
    ADM_pi_setValue(t_, "a", "1");
    ADM_pi_setValue(t_, "b", "2");
    ADM_pi_setValue(t_, "c", "3");
    ADM_pi_delValue(t_, "B");
    ADM_pi_delValue(t_, "zz");
    ADM_pi_delValue(t_, nullptr);
    EXPECT_EQ(pairsOf(t_), (Pairs{{"a", "1"}, {"c", "3"}}));

    for (const char* l : {"x", "y", "z"})
        ADM_pi_setCapability(t_, l, "i");
    ADM_pi_delList(t_, "Y");
    ADM_pi_delList(t_, "none");
    ASSERT_EQ(t_->listCount, 2);
    EXPECT_STREQ(t_->lists[1].name, "z");

    for (const char* item : {"p", "q", "P"})
        ADM_pi_setCapability(t_, "x", item);
    ADM_pi_delCapability(t_, "x", "P");
    ADM_pi_delCapability(t_, "x", "absent");
    ADM_pi_delCapability(t_, "nolist", "p");
    EXPECT_EQ(itemsOf(t_, "x"), (Items{"i", "q"}));
}

TEST_F(TextSettingsEdit, SectionsByNameAndIndex) {
    ADM_piTree* first = ADM_pi_addSection(t_, "S");
    ADM_piTree* other = ADM_pi_addSection(t_, "T");
    ADM_piTree* second = ADM_pi_addSection(t_, "s");
    EXPECT_EQ(ADM_pi_section(t_, "S"), second);
    EXPECT_EQ(ADM_pi_nsection(t_, 0), first);
    EXPECT_STREQ(ADM_pi_sectName(t_, 2), "s");
    for (int bad : {-1, 3, 100}) {
        EXPECT_EQ(ADM_pi_nsection(t_, bad), nullptr) << bad;
        EXPECT_EQ(ADM_pi_sectName(t_, bad), nullptr) << bad;
    }
    ADM_pi_delSection(t_, "S");
    EXPECT_EQ(sectionNames(t_), (Items{"T", "s"}));
    EXPECT_EQ(ADM_pi_nsection(t_, 0), other);
    EXPECT_EQ(ADM_pi_section(t_, "S"), second);
    ADM_pi_delSection(t_, "absent");
    EXPECT_EQ(t_->sectionCount, 2);
}

TEST_F(TextSettingsEdit, PairToList) {
    struct Case {
        const char* value;
        Items items;
    } cases[] = {
        {"a, b,,c  d", {"a", "b", "c", "d"}}, {"A,a", {"A"}}, {" , ,", {}}, {"", {}},
        {"tab\tkept,x", {"tab\tkept", "x"}},
    };
    for (const Case& c : cases) {
        ADM_piTree* t = ADM_pi_init(nullptr);
        ADM_pi_setValue(t, "Items", c.value);
        ADM_pi_2List(t, "items");
        EXPECT_EQ(ADM_pi_value(t, "Items"), nullptr) << c.value;
        EXPECT_EQ(itemsOf(t, "Items"), c.items) << c.value;
        // No pieces, no list; otherwise it is named as the caller wrote it.
        ASSERT_EQ(t->listCount, c.items.empty() ? 0 : 1) << c.value;
        if (!c.items.empty()) {
            EXPECT_STREQ(t->lists[0].name, "items");
        }
        ADM_pi_done(t);
    }
}

TEST_F(TextSettingsEdit, PairToListJoinsAnExistingList) {
    ADM_pi_setCapability(t_, "x", "p");
    ADM_pi_setValue(t_, "X", "q,p");
    ADM_pi_setValue(t_, "X", "ignored");  // replaces the first pair's value
    ADM_pi_setValue(t_, "X", "q,p");
    ADM_pi_2List(t_, "x");
    EXPECT_EQ(itemsOf(t_, "x"), (Items{"p", "q"}));
    EXPECT_EQ(t_->nameCount, 0);
    ADM_pi_2List(t_, "x");  // no pair left: nothing happens
    EXPECT_EQ(itemsOf(t_, "x"), (Items{"p", "q"}));
}

TEST_F(TextSettingsEdit, PairToListOneCallPerPair) {
    // Two pairs of one name can only come from a file.
    char pattern[] = "/tmp/text_edit_XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    const char text[] = "L = a,b\nl = c\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    ADM_piTree* f = ADM_pi_init(pattern);
    unlink(pattern);
    ADM_pi_2List(f, "L");
    EXPECT_EQ(itemsOf(f, "L"), (Items{"a", "b"}));
    EXPECT_STREQ(ADM_pi_value(f, "L"), "c");
    ADM_pi_2List(f, "L");
    EXPECT_EQ(itemsOf(f, "L"), (Items{"a", "b", "c"}));
    ADM_pi_done(f);
}

TEST_F(TextSettingsEdit, Rename) {
    // A pair wins over a list of the same name.
    ADM_pi_setValue(t_, "n", "v");
    ADM_pi_setCapability(t_, "N", "i");
    ADM_pi_rename(t_, "N", "m");
    EXPECT_EQ(pairsOf(t_), (Pairs{{"m", "v"}}));
    EXPECT_STREQ(t_->lists[0].name, "N");

    // Then a capability, then all lists and sections at once.
    ADM_pi_setBoolean(t_, "c", "true");
    ADM_pi_setCapability(t_, "c", "i");
    ADM_pi_rename(t_, "C", "d");
    EXPECT_EQ(capsOf(t_), (Caps{{"d", true}}));
    EXPECT_STREQ(t_->lists[1].name, "c");

    ADM_pi_setCapability(t_, "L", "1");
    ADM_piTree* t = ADM_pi_init(nullptr);
    ADM_pi_setCapability(t, "L", "1");
    ADM_pi_rename(t, "L", "x");  // one list
    EXPECT_STREQ(t->lists[0].name, "x");
    ADM_pi_done(t);

    // Two lists and a section of one name, renamed through a pointer to the
    // first list's own name.
    ADM_pi_addSection(t_, "n");
    ADM_pi_rename(t_, t_->lists[0].name, "renamed");
    EXPECT_STREQ(t_->lists[0].name, "renamed");
    EXPECT_EQ(sectionNames(t_), (Items{"renamed"}));
    ADM_pi_rename(t_, nullptr, "x");
    ADM_pi_rename(t_, "x", nullptr);
}

TEST_F(TextSettingsEdit, RenameMakesTwoListsShareAName) {
    ADM_pi_setCapability(t_, "a", "1");
    ADM_pi_setCapability(t_, "b", "2");
    ADM_pi_rename(t_, "b", "A");
    ADM_pi_setCapability(t_, "x", "3");
    ADM_pi_rename(t_, "a", "z");
    ASSERT_EQ(t_->listCount, 3);
    EXPECT_STREQ(t_->lists[0].name, "z");
    EXPECT_STREQ(t_->lists[1].name, "z");
}

class TextSettingsCopy : public TextFiles {};

TEST_F(TextSettingsCopy, CopyWritesLikeTheSource) {
    std::string in = put("in.inf", "[Sun Dec 20 22:30:00 2026]\n"
                                   "a = 1\nb ? true\nL = x,y\n"
                                   "[S]\nk = v\n[T]\n");
    ADM_piTree* source = ADM_pi_init(in.c_str());
    ADM_pi_setFormat(source, 2);
    ADM_pi_2List(source, "L");
    ADM_pi_setCapability(source, "Empty", "gone");
    ADM_pi_delCapability(source, "Empty", "gone");
    ADM_piTree* inner = ADM_pi_addSection(ADM_pi_section(source, "S"), "inner");
    ADM_pi_setValue(inner, "deep", "1");

    ADM_piTree* copy = ADM_pi_init(nullptr, 2);
    ADM_pi_copy(copy, source);
    ADM_pi_copy(copy, copy);  // same node: nothing
    EXPECT_EQ(copy->format, 2);
    ASSERT_EQ(copy->sectionCount, 2);
    EXPECT_EQ(copy->sections[0].node->format, 0);
    EXPECT_NE(copy->sections[0].node, source->sections[0].node);

    // The source's sections carry format 2 and the copy's format 0; the
    // writer uses the root's format throughout, so both texts match.
    ASSERT_EQ(ADM_pi_write(source, path("source.inf").c_str()), 0);
    ASSERT_EQ(ADM_pi_write(copy, path("copy.inf").c_str()), 0);
    EXPECT_EQ(slurp(path("copy.inf")), slurp(path("source.inf")));
    EXPECT_EQ(slurp(path("copy.inf")), "[Sun Dec 20 22:30:00 2026]\na:   1\nL:   x,y\nEmpty:   \nb:   true\n"
                                       "\n[S]\nk:   v\n\n[inner]\ndeep:   1\n\n[T]\n");

    // The copy is deep: releasing the source leaves it intact.
    ADM_pi_done(source);
    EXPECT_EQ(itemsOf(copy, "l"), (Items{"x", "y"}));
    EXPECT_STREQ(ADM_pi_value(ADM_pi_nsection(ADM_pi_section(copy, "S"), 0), "deep"), "1");
    ADM_pi_copy(nullptr, copy);
    ADM_pi_copy(copy, nullptr);
    ADM_pi_done(copy);
}

}  // namespace

// Entries read from a file keep their texts in the node's own chunks; every
// edit must release or replace them there, and leave the others intact.
class TextSettingsEditRead : public TextFiles {};

TEST_F(TextSettingsEditRead, EditsOfReadEntriesMatchAModel) {
    Pairs model;
    std::string text;
    for (int i = 0; i < 400; ++i) {
        std::string name = "k" + std::to_string(i);
        // long values take heap blocks, the others share chunks
        std::string value = i % 97 == 5 ? std::string(5000, 'a' + i % 26) : "v" + std::to_string(i);
        text += name + " = " + value + "\n";
        model.push_back({name, value});
        if (i % 50 == 0)
            text += "flag" + std::to_string(i) + " ? true\n";
    }
    // Sections' texts share the root's chunks and must outlive a section
    // that goes.
    text += "[first]\nf = 1\ng ? true\n[second]\ns = 2\nt = 3\n";
    ADM_piTree* t = ADM_pi_init(put("in.inf", text).c_str());
    ASSERT_EQ(pairsOf(t), model);
    ADM_pi_delSection(t, "first");
    ADM_piTree* second = ADM_pi_section(t, "second");
    ASSERT_NE(second, nullptr);
    ADM_pi_setValue(second, "s", "two");
    ADM_pi_delValue(second, "t");
    EXPECT_EQ(pairsOf(second), (Pairs{{"s", "two"}}));
    EXPECT_EQ(sectionNames(t), (Items{"second"}));

    auto find = [&](const std::string& name) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].first == name)
                return i;
        return model.size();
    };
    auto erase = [&](const std::string& name) { model.erase(model.begin() + static_cast<long>(find(name))); };

    ADM_pi_delValue(t, "k0");
    erase("k0");
    ADM_pi_delValue(t, "k5");  // a long value
    erase("k5");
    ADM_pi_setValue(t, "k10", "ten");
    model[find("k10")].second = "ten";
    ADM_pi_rename(t, "k20", "twenty");
    model[find("k20")].first = "twenty";
    ADM_pi_setValue(t, "added", "x");
    model.push_back({"added", "x"});
    ADM_pi_delValue(t, "k10");  // its value is a heap copy now
    erase("k10");
    ADM_pi_2List(t, "k30");  // the pair becomes a list
    erase("k30");
    ADM_pi_rename(t, "flag50", "flagFifty");
    for (int i = 100; i < 400; i += 3) {
        std::string name = "k" + std::to_string(i);
        ADM_pi_delValue(t, name.c_str());
        erase(name);
    }
    ADM_pi_setValue(t, "k101", "changed after the gaps closed");
    model[find("k101")].second = "changed after the gaps closed";
    EXPECT_EQ(pairsOf(t), model);
    EXPECT_EQ(itemsOf(t, "k30"), (Items{"v30"}));
    EXPECT_EQ(capsOf(t)[1].first, "flagFifty");

    ADM_piTree* copy = ADM_pi_init(nullptr);
    ADM_pi_copy(copy, t);
    ADM_pi_done(t);
    EXPECT_EQ(pairsOf(copy), model) << "the copy owns its texts";
    ADM_pi_done(copy);
}
