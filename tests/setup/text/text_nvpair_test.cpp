/*
 * Exercises NVPair through its public calls: pairs, lists and sections are set up in memory or
 * read from small files, then queried, changed, copied, merged and written out. The file-based
 * cases get their paths and file contents through the TextFiles fixture, and sections are reached
 * through heap-allocated views that show part of a document without owning it. The last two tests
 * run long random sequences of edits and compare the lookups with a plain vector that records what
 * should be there.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <vector>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "setup/text/NVPair.h"
#include "tests/setup/text/text_files.h"

namespace {

class TextNVPair : public TextFiles {};

using View = std::unique_ptr<NVPair>;

TEST_F(TextNVPair, MissingFileRemembersItsPath) {
    std::string p = path("new.inf");
    // Opening a path that has no file gives an empty document, yet the path is kept, so the later
    // write() without an argument creates the file there.
    NVPair nv(p.c_str());
    EXPECT_TRUE(nv.isEmpty());
    nv.set("k", "v");
    ASSERT_EQ(nv.write(), 0);
    // With no format set, three spaces separate name and value.
    EXPECT_EQ(slurp(p), "k   v\n");

    NVPair fresh;
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(fresh.numName(), 0);
    EXPECT_EQ(fresh.numList(), 0);
    EXPECT_EQ(fresh.numSections(), 0);
}

TEST_F(TextNVPair, AnswerFileSection) {
    // The path is a temporary string that dies at the end of this declaration, so the constructor
    // has to be done with the pointer by then.
    NVPair nv(put("remove.inf", "[General]\nFullMachineName = h\n"
                                "[uninstall]\nServerIdentifier = one\n")
                  .c_str());
    // The returned object belongs to the caller, and View deletes it. Asking for a section that
    // does not exist gives nullptr instead.
    View section(nv.getSection("uninstall"));
    ASSERT_TRUE(section);
    char* id = section->get("ServerIdentifier");
    EXPECT_STREQ(id, "one");
    // A lookup in a section stays in that section and does not fall back to the rest of the
    // document.
    EXPECT_EQ(section->get("FullMachineName"), nullptr);
    // The pair stands under [General] in the file but is found on the document itself, and in
    // another letter case.
    EXPECT_STREQ(nv.get("fullmachinename"), "h");

    // A path converts to a document, as in `NVPair answers = path;`.
    std::string flatPath = put("flat.inf", "ServerIdentifier = one\n");
    NVPair flat = flatPath.c_str();
    EXPECT_STREQ(flat.get("ServerIdentifier"), "one");
    EXPECT_EQ(flat.getSection("uninstall"), nullptr);
    // The literal 0 picks the index overload, an exact match for int, so this asks for the first
    // section and not for a null name.
    EXPECT_EQ(flat.getSection(0), nullptr);
}

TEST_F(TextNVPair, PairLineBecomesAList) {
    NVPair nv(put("list.inf", "Items:   a,b\n").c_str());
    // Neither listExists nor get converts anything, so "a,b" is still a pair after both.
    // numListItems is the first call that needs a list: it splits the value into "a" and "b" and
    // drops the pair, after which get returns nullptr and listExists is true.
    EXPECT_FALSE(nv.listExists("Items"));
    EXPECT_STREQ(nv.get("Items"), "a,b");
    EXPECT_EQ(nv.numListItems("items"), 2);
    EXPECT_STREQ(nv.getListItem("Items", 1), "b");
    EXPECT_EQ(nv.get("Items"), nullptr);
    EXPECT_TRUE(nv.listExists("Items"));

    // Each list operation converts on its own.
    struct Probe {
        const char* name;
        bool (*check)(NVPair&);
    } probes[] = {
        {"inList", [](NVPair& n) { return n.inList("L", "Y") == 1; }},
        {"getListItems",
         [](NVPair& n) {
             char** items = n.getListItems("L");
             // The array ends with a null pointer, so two items mean that items[2] is null. The
             // null test comes first because a missing list yields no array at all.
             bool ok = items && !strcmp(items[0], "x") && !strcmp(items[1], "y") && !items[2];
             NVPair::freeListItems(items);
             return ok;
         }},
        {"add",
         [](NVPair& n) {
             n.add("L", "z");
             // The pair "x, y" supplies two items before "z" joins them; without the conversion
             // the list would hold only "z".
             return n.numListItems("L") == 3;
         }},
        {"delListItem",
         [](NVPair& n) {
             n.delListItem("L", "x");
             // Removing "x" moves "y" down to index 0.
             return n.numListItems("L") == 1 && !strcmp(n.getListItem("L", 0), "y");
         }},
        {"delList",
         [](NVPair& n) {
             n.delList("L");
             // The pair has to go along with the list, otherwise a later list call would bring the
             // deleted items back.
             return n.numList() == 0 && n.get("L") == nullptr;
         }},
    };
    for (const Probe& probe : probes) {
        // Each probe starts from a new document, so that no conversion done by an earlier probe
        // can hide a missing one.
        NVPair n;
        n.set("L", "x, y");
        EXPECT_TRUE(probe.check(n)) << probe.name;
        EXPECT_EQ(n.get("L"), nullptr) << probe.name;
    }
}

TEST_F(TextNVPair, ListOperations) {
    NVPair nv;
    nv.add("attr", "Value");
    nv.add("attr", "VALUE");
    nv.add("attr", QVString("other"));
    nv.add("attr", QVString());
    nv.add("attr", static_cast<const char*>(nullptr));
    nv.add(static_cast<const char*>(nullptr), "x");
    const char* more[] = {"third", "OTHER", nullptr};
    // The array form reads up to the terminating null pointer.
    nv.add("attr", const_cast<char**>(more));
    nv.add("attr", static_cast<char**>(nullptr));
    // "Value", "other" and "third" remain: "VALUE" and "OTHER" equal stored items when case is
    // ignored, and null names, items and arrays are skipped.
    ASSERT_EQ(nv.numListItems("attr"), 3);
    EXPECT_STREQ(nv.getListItem("attr", 0), "Value");
    EXPECT_STREQ(nv.getListItem("attr", 2), "third");
    // Valid indexes are 0 to 2, so these are the nearest ones outside on either side.
    for (int bad : {-1, 3})
        EXPECT_EQ(nv.getListItem("attr", bad), nullptr) << bad;
    EXPECT_EQ(nv.getListItem("none", 0), nullptr);
    EXPECT_EQ(nv.getListItem(nullptr, 0), nullptr);
    EXPECT_TRUE(nv.inList("ATTR", "value"));
    EXPECT_FALSE(nv.inList("attr", "absent"));
    EXPECT_FALSE(nv.inList("attr", nullptr));
    EXPECT_STREQ(nv.list(0), "attr");
    EXPECT_EQ(nv.list(1), nullptr);

    // Copies are the caller's: freeing them leaves the list alone.
    char** items = nv.getListItems("attr");
    ASSERT_NE(items, nullptr);
    EXPECT_NE(items[0], nv.getListItem("attr", 0));
    NVPair::freeListItems(items);
    NVPair::freeListItems(nullptr);
    EXPECT_STREQ(nv.getListItem("attr", 0), "Value");

    // A list whose items were all removed counts as missing.
    for (const char* item : {"value", "other", "third"})
        nv.delListItem("attr", item);
    // The emptied list still takes a place in the index count, while the calls by name report it
    // as missing. Code that loops up to numList() can therefore meet names for which listExists is
    // false.
    EXPECT_EQ(nv.numList(), 1);
    EXPECT_FALSE(nv.listExists("attr"));
    EXPECT_EQ(nv.getListItems("attr"), nullptr);
    EXPECT_EQ(nv.numListItems("attr"), 0);
}

TEST_F(TextNVPair, NumericSetters) {
    NVPair nv;
    // The literal suffixes select the overload for each integer type.
    nv.set("long", -5L);
    nv.set("ulong", 4294967295UL);
    // INT_MIN has no positive counterpart in int, so a conversion that simply negates the number
    // would overflow here.
    nv.set("int", INT_MIN);
    nv.set("uint", 4294967295U);
    nv.set("max", LONG_MAX);
    // A plain 0 must be taken as a number. Read as a null pointer it would be ignored, and
    // get("zero") would find nothing.
    nv.set("zero", 0);
    // The text depends on the width of long, and this string has to outlive the table below, which
    // keeps a pointer into it.
    const std::string longMax = std::to_string(LONG_MAX);
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"long", "-5"},         {"ulong", "4294967295"},  {"int", "-2147483648"},
        {"uint", "4294967295"}, {"max", longMax.c_str()}, {"zero", "0"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(nv.get(c.name), c.text) << c.name;
    nv.set("long", QVString("str"));
    // An empty QVString carries a null pointer, which leaves the earlier value "str" in place.
    nv.set("long", QVString());
    EXPECT_STREQ(nv.get("long"), "str");
}

TEST_F(TextNVPair, PairsByIndexRemoveRename) {
    NVPair nv;
    nv.set("a", "1");
    nv.set("b", "2");
    nv.rename("A", "z");
    nv.remove("B");
    EXPECT_EQ(nv.numName(), 1);
    EXPECT_STREQ(nv.name(0), "z");
    EXPECT_EQ(nv.name(1), nullptr);
    EXPECT_EQ(nv.name(-1), nullptr);
    // A null name or a null value makes the call do nothing, so the count stays at 1.
    nv.set(nullptr, "x");
    nv.set("x", static_cast<const char*>(nullptr));
    EXPECT_EQ(nv.numName(), 1);
}

TEST_F(TextNVPair, SectionQualifiedSetters) {
    NVPair nv;
    // The first argument names the section, which is created on first use. "S" and "s" mean the
    // same one, so the whole test ends with a single section.
    nv.set("S", "k", "v");
    nv.set("S", "n", 7L);
    nv.set("s", "q", QVString("w"));
    nv.add("S", "L", "i");
    const char* items[] = {"j", "I", nullptr};
    nv.add("S", "L", const_cast<char**>(items));
    nv.add("S", "L", QVString("k"));
    // A null section name does not fall back to the document's own pairs and lists, as the zero
    // counts at the end confirm.
    nv.set(static_cast<const char*>(nullptr), "k", "v");
    nv.add(static_cast<const char*>(nullptr), "L", "i");
    ASSERT_EQ(nv.numSections(), 1);
    View s(nv.getSection("S"));
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->get("k"), "v");
    EXPECT_STREQ(s->get("n"), "7");
    EXPECT_STREQ(s->get("q"), "w");
    // The items are "i", "j" and "k"; the "I" in the array equals "i" and is skipped.
    EXPECT_EQ(s->numListItems("L"), 3);
    EXPECT_EQ(nv.numName(), 0);
    EXPECT_EQ(nv.numList(), 0);
}

TEST_F(TextNVPair, ViewsShowWithoutOwning) {
    NVPair nv;
    nv.set("S", "k", "v");
    {
        // The view is deleted at the end of this block, but the pair set through it stays, because
        // it was written into the document's own section.
        View v(nv.getSection(0));
        ASSERT_TRUE(v);
        v->set("added", "1");
    }
    View again(nv.getSection("s"));
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->get("k"), "v");
    EXPECT_STREQ(again->get("added"), "1");

    // Clearing a view detaches it; the section stays as it was.
    again->clear();
    EXPECT_TRUE(again->isEmpty());
    again->set("elsewhere", "1");
    // For a name that exists, createSection returns a view of the present section: "k" is still
    // there and the section count stays at 1.
    View third(nv.createSection("S"));
    ASSERT_TRUE(third);
    EXPECT_STREQ(third->get("k"), "v");
    EXPECT_EQ(third->get("elsewhere"), nullptr);
    EXPECT_EQ(nv.numSections(), 1);
    EXPECT_EQ(nv.getSection(1), nullptr);
    EXPECT_EQ(nv.getSection(-1), nullptr);
    EXPECT_EQ(nv.getSection(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(TextNVPair, AddSectionTwiceReplacesAndMovesToTheEnd) {
    NVPair nv;
    nv.set("A", "x", "1");
    NVPair first;
    first.set("v", "first");
    NVPair second;
    second.set("v", "second");
    second.set("Inner", "deep", "1");
    nv.addSection("S", &first);
    nv.set("B", "x", "1");
    // The order before this call is A, S, B. The old S is removed and the new one appended, giving
    // A, B, s, so it is found at index 2 and B moves down to 1.
    nv.addSection("s", &second);
    ASSERT_EQ(nv.numSections(), 3);
    View last(nv.getSection(2));
    ASSERT_TRUE(last);
    EXPECT_STREQ(last->get("v"), "second");
    // The source's own sections end up one level deeper.
    View inner(last->getSection("Inner"));
    ASSERT_TRUE(inner);
    EXPECT_STREQ(inner->get("deep"), "1");
    View byName(nv.getSection("S"));
    EXPECT_STREQ(byName->get("v"), "second");
    // A null source must not remove the section that is already there.
    nv.addSection("S", nullptr);
    EXPECT_EQ(nv.numSections(), 3);
}

TEST_F(TextNVPair, AddSectionFromItsOwnViewOrDocument) {
    NVPair nv;
    nv.set("S", "k", "v");
    {
        // The source shows the section being replaced.
        View s(nv.getSection("S"));
        // The content has to be copied before the old section is released, because the source is
        // that very section.
        nv.addSection("S", s.get());
    }
    View s(nv.getSection("S"));
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->get("k"), "v");
    EXPECT_EQ(nv.numSections(), 1);
    s.reset();

    nv.set("top", "1");
    // The copy shows the document as it was before the call, with "top" and S but without Copy
    // itself, hence one inner section.
    nv.addSection("Copy", &nv);
    ASSERT_EQ(nv.numSections(), 2);
    View copy(nv.getSection("Copy"));
    EXPECT_STREQ(copy->get("top"), "1");
    EXPECT_EQ(copy->numSections(), 1);
}

TEST_F(TextNVPair, MergeByNullName) {
    NVPair nv;
    nv.set("a", "old");
    nv.add("L", "x");
    NVPair other(put("other.inf", "a = new\nb = 1\nB = 2\nflag ? true\n[Sect]\nk = v\n").c_str());
    other.add("L", "X");
    other.add("L", "y");
    other.add("M", "z");
    // With a null name the pairs and lists go straight into the document. Sections and "?" flags
    // of the source are left out.
    nv.addSection(nullptr, &other);
    EXPECT_STREQ(nv.get("a"), "new");
    EXPECT_STREQ(nv.get("b"), "1");  // the first of a repeated name
    EXPECT_EQ(nv.numName(), 2);
    // "X" equals the stored "x", so only "y" is new.
    EXPECT_EQ(nv.numListItems("L"), 2);
    EXPECT_STREQ(nv.getListItem("L", 1), "y");
    EXPECT_EQ(nv.numListItems("M"), 1);
    EXPECT_EQ(nv.numSections(), 0);
    EXPECT_TRUE(nv.listExists("M"));
    NVPair probe(nv);
    ASSERT_EQ(probe.write(path("merged.inf").c_str()), 0);
    // The flag is looked for in the written text, where it would show up if the merge had carried
    // it over.
    EXPECT_EQ(slurp(path("merged.inf")).find("flag"), std::string::npos);

    nv.addSection(nullptr, &nv);  // into itself: unchanged
    EXPECT_EQ(nv.numName(), 2);
}

TEST_F(TextNVPair, StampAndReadBack) {
    NVPair nv;
    nv.stampTime();
    // A stamp alone is enough to make a document count as not empty.
    EXPECT_FALSE(nv.isEmpty());
    const char* stamp = nv.timeStamp();
    ASSERT_NE(stamp, nullptr);
    std::string text(stamp);
    // Fourteen digits and the closing Z make 15 characters.
    ASSERT_EQ(text.size(), 15u);
    EXPECT_EQ(text.back(), 'Z');
    for (size_t i = 0; i < 14; ++i)
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[i]))) << text;
    EXPECT_EQ(text.compare(0, 2, "20"), 0) << text;

    nv.set("k", "v");
    std::string p = path("stamped.inf");
    ASSERT_EQ(nv.write(p.c_str()), 0);
    NVPair back(p.c_str());
    // A stamp in this form is not recognised as one on reading. Its bracketed line becomes a
    // section of that name, and the pairs that follow land in it instead of on the document
    // itself.
    EXPECT_EQ(back.timeStamp(), nullptr);
    View section(back.getSection(text.c_str()));
    ASSERT_TRUE(section);
    EXPECT_STREQ(section->get("k"), "v");
    EXPECT_EQ(back.get("k"), nullptr);
}

TEST_F(TextNVPair, CopyAssignClearRead) {
    std::string p = put("one.inf", "a b\n[S]\nk = v\n");
    NVPair nv(p.c_str());
    nv.setFormat(2);
    NVPair copy(nv);
    EXPECT_STREQ(copy.get("a"), "b");
    copy.set("a", "changed");
    EXPECT_STREQ(nv.get("a"), "b");
    // The copy keeps the file name and the format.
    ASSERT_EQ(copy.write(), 0);
    EXPECT_EQ(slurp(p), "a:   changed\n\n[S]\nk:   v\n");

    NVPair assigned;
    assigned.set("gone", "1");
    assigned = nv;
    EXPECT_EQ(assigned.get("gone"), nullptr);
    EXPECT_STREQ(assigned.get("a"), "b");
    // Assignment drops the file name.
    testing::internal::CaptureStdout();
    // Without a file name write() prints to standard output. The separator is back to plain
    // spaces, so assignment did not take over format 2 either.
    EXPECT_EQ(assigned.write(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a   b\n\n[S]\nk   v\n");

    // Assigning a view of one's own document keeps the copy readable.
    {
        View s(assigned.getSection("S"));
        // The source is part of the document being replaced, so its content must be taken before
        // the old content is released.
        assigned = *s;
    }
    EXPECT_STREQ(assigned.get("k"), "v");
    EXPECT_EQ(assigned.numSections(), 0);
    NVPair& same = assigned;
    assigned = same;
    EXPECT_STREQ(assigned.get("k"), "v");

    // read keeps the format; clear resets it.
    std::string two = put("two.inf", "x=y: z\n");
    NVPair reader;
    reader.setFormat(2);
    reader.read(two.c_str());
    // Under format 2 the colon ends the name, so the "=" belongs to it. After clear() the default
    // format splits the same line at "=", giving "x" and "y: z".
    EXPECT_STREQ(reader.get("x=y"), "z");
    reader.clear();
    EXPECT_TRUE(reader.isEmpty());
    reader.read(two.c_str());
    EXPECT_STREQ(reader.get("x"), "y: z");
    // Reading a null path still drops the old content.
    reader.read(nullptr);
    EXPECT_TRUE(reader.isEmpty());
}

}  // namespace

namespace {

// Many names, looked up through the name index, against a plain model: a
// list of names in order, the first equal one (ASCII case folded) wins.
struct NameModel {
    std::vector<std::string> names;
    static bool same(const std::string& a, const std::string& b) {
        // Comparing the sizes first keeps "list1" from matching the start of "list12".
        return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
    }
    int find(const std::string& n) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (same(names[i], n))
                return static_cast<int>(i);
        return -1;
    }
};

TEST(TextNVPairNames, ManyListsAndPairsAgreeWithAScanAfterEveryChange) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed makes each run repeatable, and the trace names the seed that failed.
        std::srand(seed);
        NVPair doc;
        NameModel lists, pairs;
        // lists and pairs get names of their own: a pair and a list of one
        // name would meet in the pair-to-list conversion
        auto pick = [](const char* kind) {
            // Only 80 numbers per kind over 600 steps make repeated names frequent, and about half
            // are in upper case so that case folding is tested too.
            std::string n = kind + std::to_string(std::rand() % 80);
            if (std::rand() % 2)
                for (char& c : n)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return n;
        };
        for (int step = 0; step < 600; ++step) {
            std::string l = pick("list"), p = pick("pair");
            switch (std::rand() % 7) {
            case 0:
            case 1:
                doc.add(l.c_str(), "item");
                // Adding to an existing list keeps its place and name, so the model grows only for
                // a new name.
                if (lists.find(l) < 0)
                    lists.names.push_back(l);
                break;
            case 2:
                doc.delList(l.c_str());
                if (int i = lists.find(l); i >= 0)
                    lists.names.erase(lists.names.begin() + i);
                break;
            case 3:
                doc.set(p.c_str(), "value");
                if (pairs.find(p) < 0)
                    pairs.names.push_back(p);
                break;
            case 4:
                doc.remove(p.c_str());
                if (int i = pairs.find(p); i >= 0)
                    pairs.names.erase(pairs.names.begin() + i);
                break;
            case 5: {
                std::string to = pick("pair");
                // Renaming onto a taken name would leave two equal names, which this model avoids
                // by skipping the step.
                if (pairs.find(to) >= 0)
                    break;
                doc.rename(p.c_str(), to.c_str());
                if (int i = pairs.find(p); i >= 0)
                    pairs.names[static_cast<size_t>(i)] = to;
                break;
            }
            default: {
                std::string to = pick("list");
                if (lists.find(to) >= 0)
                    break;
                doc.rename(l.c_str(), to.c_str());
                if (int i = lists.find(l); i >= 0)
                    lists.names[static_cast<size_t>(i)] = to;
                break;
            }
            }
            // several changes between lookups: a removal and an append
            // leave the count as it was
            if (std::rand() % 3)
                continue;
            std::string probeList = pick("list"), probePair = pick("pair");
            // Stops at the first disagreement, since document and model may drift further apart
            // from there.
            ASSERT_EQ(lists.find(probeList) >= 0, doc.listExists(probeList.c_str()) != 0) << probeList << " at " << step;
            ASSERT_EQ(pairs.find(probePair) >= 0, doc.get(probePair.c_str()) != nullptr) << probePair << " at " << step;
        }
        ASSERT_EQ(static_cast<int>(lists.names.size()), doc.numList());
        // The final pass also checks the order of the lists, which lookups by name cannot show.
        for (int i = 0; i < doc.numList(); ++i)
            EXPECT_TRUE(NameModel::same(lists.names[static_cast<size_t>(i)], doc.list(i)));
    }
}

}  // namespace

namespace {

// Long lists find their items through a hashed index whose deletion shifts
// probe chains back, also round the end of the table: after every removal
// each item left is found, and no removed one.
TEST(TextNVPairNames, ListItemsAfterRemovalsAgreeWithAScan) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        for (int size : {20, 45, 100, 300}) {
            SCOPED_TRACE(std::to_string(seed) + "/" + std::to_string(size));
            // Sizes stay below 1000, so every pair of seed and size gets its own sequence; seed 1
            // with size 20 uses 1020.
            std::srand(seed * 1000 + static_cast<unsigned>(size));
            NVPair doc;
            std::vector<std::string> items;
            for (int i = 0; i < size; ++i) {
                items.push_back("v" + std::to_string(std::rand()));
                doc.add("list", items.back().c_str());
            }
            std::vector<bool> present(items.size(), true);
            for (int round = 0; round < size / 2; ++round) {
                // The same item may be drawn again in a later round, which also tests deleting
                // something already gone.
                size_t gone = static_cast<size_t>(std::rand()) % items.size();
                doc.delListItem("list", items[gone].c_str());
                // The random texts may repeat. The list stores equal ones once, so a single delete
                // removes the text for all its positions in the vector.
                for (size_t i = 0; i < items.size(); ++i)
                    if (items[i] == items[gone])
                        present[i] = false;
                for (size_t i = 0; i < items.size(); ++i)
                    ASSERT_EQ(present[i], doc.inList("list", items[i].c_str()) != 0) << items[i] << " round " << round;
            }
        }
    }
}

}  // namespace
