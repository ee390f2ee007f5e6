/*
 * Builds a settings tree in memory, writes it out and compares the exact text, then reads some of
 * the files back to see what survives. SetUp fills one tree with pairs, a list, a boolean and a
 * section, which most tests write or extend. The fixture's written leaves one file for each
 * format, "out0.inf" and so on, and the tests that read back open these names, so written has to
 * run first. Tests of failures and of standard output call ADM_pi_write directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "setup/text/SettingsTree.h"
#include "tests/setup/text/text_files.h"
#include "tests/setup/text/text_tree_dump.h"

namespace {

class TextSettingsWrite : public TextFiles {
protected:
    void SetUp() override {
        TextFiles::SetUp();
        tree_ = ADM_pi_init(nullptr);
        ADM_pi_setValue(tree_, "ServerRoot", "/srv");
        ADM_pi_setValue(tree_, "Port", "389");
        // Two calls with the same name build one list of two items, written as "a,b".
        ADM_pi_setCapability(tree_, "Items", "a");
        ADM_pi_setCapability(tree_, "Items", "b");
        ADM_pi_setBoolean(tree_, "Secure", "true");
        // The section belongs to the tree, so TearDown releases just the root.
        ADM_piTree* s = ADM_pi_addSection(tree_, "uninstall");
        ADM_pi_setValue(s, "ServerIdentifier", "one");
    }
    void TearDown() override {
        ADM_pi_done(tree_);
        TextFiles::TearDown();
    }
    // The output format is a field of the node, so it is set for the write and put back
    // afterwards. The cast lets callers pass a const pointer, but the tree behind it must be
    // modifiable. A later call with the same format overwrites the file.
    std::string written(const ADM_piTree* t, int format) {
        std::string p = path("out" + std::to_string(format) + ".inf");
        ADM_piTree* mutableTree = const_cast<ADM_piTree*>(t);
        int before = mutableTree->format;
        ADM_pi_setFormat(mutableTree, format);
        EXPECT_EQ(ADM_pi_write(t, p.c_str()), 0);
        ADM_pi_setFormat(mutableTree, before);
        return slurp(p);
    }
    ADM_piTree* tree_ = nullptr;
};

TEST_F(TextSettingsWrite, ExampleInEachFormat) {
    // In format 0 the "?" after "Secure" is what lets the reader recognise a capability again; the
    // other formats write it like a pair.
    EXPECT_EQ(written(tree_, 0), "ServerRoot   /srv\n"
                                 "Port   389\n"
                                 "Items:   a,b\n"
                                 "Secure?   true\n"
                                 "\n"
                                 "[uninstall]\n"
                                 "ServerIdentifier   one\n");
    // Format 1 alone puts a "[General]" line before the root's pairs.
    EXPECT_EQ(written(tree_, 1), "[General]\n"
                                 "ServerRoot=   /srv\n"
                                 "Port=   389\n"
                                 "Items=   a,b\n"
                                 "Secure=   true\n"
                                 "\n"
                                 "[uninstall]\n"
                                 "ServerIdentifier=   one\n");
    EXPECT_EQ(written(tree_, 2), "ServerRoot:   /srv\n"
                                 "Port:   389\n"
                                 "Items:   a,b\n"
                                 "Secure:   true\n"
                                 "\n"
                                 "[uninstall]\n"
                                 "ServerIdentifier:   one\n");
}

TEST_F(TextSettingsWrite, SmallCases) {
    ADM_piTree* t = ADM_pi_init(nullptr, 1);
    // No pairs: no "[General]" line even in format 1.
    ADM_pi_setCapability(t, "Empty", "x");
    // Removing its last item leaves the list in the tree, and it is written as a name with an
    // empty value.
    ADM_pi_delCapability(t, "Empty", "x");
    ADM_pi_setBoolean(t, "Off", "false");
    ADM_pi_timeStamp(t, "Sun Dec 20 22:30:00 2026");
    EXPECT_EQ(written(t, 1), "[Sun Dec 20 22:30:00 2026]\nEmpty=   \nOff=   false\n");
    EXPECT_EQ(written(t, 0), "[Sun Dec 20 22:30:00 2026]\nEmpty:   \nOff?   false\n");
    // An unknown format number writes the same text as format 0.
    EXPECT_EQ(written(t, 9), written(t, 0));
    ADM_pi_done(t);
}

TEST_F(TextSettingsWrite, FormatOfTheWrittenNodeRulesItsSections) {
    // The section's own format 1 must have no effect: the expected text uses ":" throughout, as
    // the root's format 2 demands.
    ADM_pi_setFormat(ADM_pi_section(tree_, "uninstall"), 1);
    ADM_piTree* nested = ADM_pi_addSection(ADM_pi_section(tree_, "uninstall"), "inner");
    ADM_pi_setValue(nested, "deep", "1");
    // The header of a nested section carries no sign of its depth, which is why ReadBack finds it
    // beside its parent.
    EXPECT_EQ(written(tree_, 2), "ServerRoot:   /srv\nPort:   389\nItems:   a,b\nSecure:   true\n"
                                 "\n[uninstall]\nServerIdentifier:   one\n"
                                 "\n[inner]\ndeep:   1\n");
}

TEST_F(TextSettingsWrite, ReadBack) {
    ADM_piTree* nested = ADM_pi_addSection(ADM_pi_section(tree_, "uninstall"), "inner");
    ADM_pi_setValue(nested, "deep", "1");
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        // Called for the file it leaves behind, which is read next; the returned text is not
        // needed.
        written(tree_, format);
        ADM_piTree* back = ADM_pi_init(path("out" + std::to_string(format) + ".inf").c_str(), format);
        // Lists come back as one pair; capabilities only survive format 0.
        Pairs root{{"ServerRoot", "/srv"}, {"Port", "389"}, {"Items", "a,b"}};
        // Without "?" the boolean reads as a pair. It comes last because booleans are written
        // after lists.
        if (format != 0)
            root.emplace_back("Secure", "true");
        EXPECT_EQ(pairsOf(back), root);
        EXPECT_EQ(capsOf(back), format == 0 ? (Caps{{"Secure", true}}) : Caps{});
        // A nested section comes back beside its parent.
        ASSERT_EQ(sectionNames(back), (Items{"uninstall", "inner"}));
        EXPECT_EQ(pairsOf(back->sections[0].node), (Pairs{{"ServerIdentifier", "one"}}));
        EXPECT_EQ(pairsOf(back->sections[1].node), (Pairs{{"deep", "1"}}));
        // Turns the pair with the value "a,b" back into a list of two items.
        ADM_pi_2List(back, "Items");
        EXPECT_EQ(itemsOf(back, "Items"), (Items{"a", "b"}));
        ADM_pi_done(back);
    }
}

TEST_F(TextSettingsWrite, ShortTimeStampReadsBackAsSection) {
    // A stamp of one word looks like a section header to the reader, so the root's entries after
    // it all end up in that section.
    ADM_pi_timeStamp(tree_, "20261220223000Z");
    written(tree_, 0);
    ADM_piTree* back = ADM_pi_init(path("out0.inf").c_str());
    EXPECT_EQ(ADM_pi_when(back), nullptr);
    ASSERT_EQ(sectionNames(back), (Items{"20261220223000Z", "uninstall"}));
    EXPECT_EQ(back->nameCount, 0);
    EXPECT_STREQ(ADM_pi_value(back->sections[0].node, "Port"), "389");
    ADM_pi_done(back);
}

TEST_F(TextSettingsWrite, Failures) {
    EXPECT_EQ(ADM_pi_write(tree_, path("no/such/dir/x.inf").c_str()), -1);
    EXPECT_EQ(ADM_pi_write(tree_, dir_.c_str()), -1);
    // A device that accepts nothing: the loss must not pass for success.
    if (FILE* full = fopen("/dev/full", "w")) {
        fclose(full);
        EXPECT_EQ(ADM_pi_write(tree_, "/dev/full"), -1);
    }
    EXPECT_EQ(ADM_pi_write(nullptr, path("x.inf").c_str()), -1);
}

TEST_F(TextSettingsWrite, StandardOutputStaysUsable) {
    testing::internal::CaptureStdout();
    // A null path selects standard output.
    EXPECT_EQ(ADM_pi_write(tree_, nullptr), 0);
    // This text arrives only if the write left stdout open.
    fputs("after\n", stdout);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, written(tree_, 0) + "after\n");
}

}  // namespace
