// The overlay configured by slapd.conf and by cn=config, its settings checked
// against the schema, a duplicate instance and another slapd version refused.
#include "tests/plugins/branchtally/overlay/OverlayServer.h"

#include <gtest/gtest.h>

namespace {

using tally::Client;

// Works on a copy and hands it back, so it can wrap the options in place. The tests below look for
// the refusal's text in why, which needs this log level.
qvtest::SlapdOptions quietFailures(qvtest::SlapdOptions o) {
    o.debugLevel = "stats";  // slapd writes its refusals to the log only at some level
    return o;
}

TEST(OverlayConfig, SlapdConfLoadsTheOverlayAndItCountsBeforeTheAnswer) {
    qvtest::SlapdServer server(tally::overlayOptions());
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.addPerson(std::string("cn=a,") + tally::kUnit, "a", true), LDAP_SUCCESS);
    // read at once: the counters were written before the add was answered
    EXPECT_EQ(c.counter(tally::kUnit), 1);
    EXPECT_EQ(c.counter(tally::kRegion), 1);
    // -1 stands for no value: kPlain lacks the counter class, so the add below kUnit must not give
    // it a counter.
    EXPECT_EQ(c.counter(tally::kPlain), -1);
    // Without the counted class the add must leave the counter at 1.
    ASSERT_EQ(c.addPerson(std::string("cn=b,") + tally::kUnit, "b", false), LDAP_SUCCESS);
    EXPECT_EQ(c.counter(tally::kUnit), 1);
}

TEST(OverlayConfig, WrongSettingsKeepSlapdFromStartingWithOneLineNamingThem) {
    // overlayLines takes the counter attribute, the counter class and the counted class in that
    // order, with working defaults for those left out, so each of its rows spoils one setting. The
    // last row spells its lines out, because it has to leave a setting away.
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        const char* said;
    } rows[] = {
        {"misspelt attribute", tally::overlayLines("qvTalyCount"),
         "<branchtally-counter-attribute> attribute \"qvTalyCount\" is not defined in the schema"},
        {"attribute without INTEGER syntax", tally::overlayLines("description"),
         "attribute \"description\" does not have INTEGER syntax"},
        {"misspelt counter class", tally::overlayLines("qvTallyCount", "qvTallyBrnch"),
         "<branchtally-counter-class> object class \"qvTallyBrnch\" is not defined in the schema"},
        {"misspelt counted class", tally::overlayLines("qvTallyCount", "qvTallyBranch", "qvTalied"),
         "<branchtally-counted-class> object class \"qvTalied\" is not defined in the schema"},
        {"empty name", tally::overlayLines("qvTallyCount", "qvTallyBranch", "\"\""),
         "<branchtally-counted-class> the name is empty"},
        {"setting missing",
         {"overlay branchtally", "branchtally-counter-attribute qvTallyCount",
          "branchtally-counter-class qvTallyBranch"},
         "branchtally: branchtally-counted-class is not set"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qvtest::SlapdServer server(quietFailures(tally::overlayOptions(r.lines)));
        std::string why;
        EXPECT_FALSE(server.start(&why));
        // A substring is enough, as why may hold other log text around the message.
        EXPECT_NE(why.find(r.said), std::string::npos) << why;
    }
}

TEST(OverlayConfig, ADatabaseWithoutRootDnIsRefused) {
    // the administrator lies under no suffix: o=tally has no root DN
    qvtest::SlapdOptions o = quietFailures(tally::overlayOptions());
    // The overlay writes its counters as the database's root DN, so without one it could not count
    // and has to refuse at start.
    o.rootDN = "cn=Sandbox Admin";
    qvtest::SlapdServer server(o);
    std::string why;
    EXPECT_FALSE(server.start(&why));
    EXPECT_NE(why.find("branchtally: database \"o=tally\" has no root DN (rootdn, olcRootDN)"), std::string::npos)
        << why;
}

TEST(OverlayConfig, ASecondInstanceKeepingTheSameAttributeIsRefused) {
    // The two instances differ in the counted class alone. The shared attribute is what gets the
    // second refused: an entry with both classes would otherwise raise the same counter twice.
    // Instances with different attributes may stand side by side.
    std::vector<std::string> lines = tally::overlayLines();
    for (const std::string& l : tally::overlayLines("qvTallyCount", "qvTallyBranch", "person"))
        lines.push_back(l);
    qvtest::SlapdServer server(quietFailures(tally::overlayOptions(lines)));
    std::string why;
    EXPECT_FALSE(server.start(&why));
    EXPECT_NE(why.find("counter attribute qvTallyCount is kept twice by database \"o=tally\""), std::string::npos)
        << why;
}

// A plug-in line beside the overlay: the same attribute for the same entries
// would count every change twice (on the database, or from the frontend);
// another attribute counts on its own.
TEST(OverlayConfig, APluginLineKeepingTheOverlaysAttributeIsRefused) {
    // Ends with a space so that the plug-in's arguments can be appended directly.
    const std::string plugin =
        std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH + " QVSubtreeEntryCounterPostOp_Init ";
    const std::string same = plugin + tally::kArgs;
    // Differs from the overlay in the attribute and in both classes, so neither side touches the
    // other's counters.
    const std::string other =
        plugin + "counterAttribute=qvGroupCount counterObjectClass=qvGroupBranch requiredObjectClass=qvGrouped";
    // A row fills one of the two lines and leaves the other empty, which adds nothing to the
    // configuration. databaseLine goes into the database's section, globalLine into the global
    // part, where the frontend takes it.
    struct Row {
        const char* what;
        std::string databaseLine, globalLine;
        bool starts;
    } rows[] = {
        {"same attribute, same database", same, "", false},
        {"same attribute, frontend", "", same, false},
        {"another attribute, same database", other, "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qvtest::SlapdOptions o = quietFailures(tally::overlayOptions());
        if (!r.databaseLine.empty())
            o.configLine(r.databaseLine);
        if (!r.globalLine.empty())
            o.globalLines.push_back(r.globalLine);
        qvtest::SlapdServer server(o);
        std::string why;
        EXPECT_EQ(server.start(&why), r.starts) << why;
        if (!r.starts) {
            // The text stops before the part that says who keeps the attribute, so one check
            // serves both refused rows.
            EXPECT_NE(why.find("counter attribute qvTallyCount is kept by "), std::string::npos) << why;
            // No server is running after a refusal, so there is nothing to connect to.
            continue;
        }
        Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.addPerson(std::string("cn=a,") + tally::kUnit, "a", true), LDAP_SUCCESS);
        // The overlay still counts, and counts once, with the other plug-in loaded beside it.
        EXPECT_EQ(c.counter(tally::kUnit), 1);
    }
}

// Loads a build of the module made for the version string 0.0.0-other. The text checked stops
// before the running slapd's own version, so the test holds for whichever one is installed.
TEST(OverlayConfig, ASlapdOfAnotherVersionIsRefused) {
    qvtest::SlapdServer server(
        quietFailures(tally::overlayOptions(tally::overlayLines(), BRANCHTALLY_OVERLAY_OTHER_VERSION_PATH)));
    std::string why;
    EXPECT_FALSE(server.start(&why));
    EXPECT_NE(why.find("branchtally overlay: built for slapd 0.0.0-other, but this is slapd "), std::string::npos)
        << why;
}

// cn=config: the module and the overlay added to a running server.
class OverlayCnConfig : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so the tests can use server_
    // without checking it.
    void SetUp() override {
        // No overlay lines: the database starts without the overlay, and each test adds it through
        // addOverlay.
        qvtest::SlapdOptions o = tally::overlayOptions({});
        o.globalLines.clear();  // nothing of ours loaded at start
        o.configDirectory = true;
        server_ = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        ASSERT_TRUE(server_->start(&why)) << why;
        std::string out;
        // The module has to be loaded before any overlay entry is added, since the
        // olcBranchtallyConfig class and the olcBt attributes of that entry come with it.
        ASSERT_EQ(server_->apply(std::string("dn: cn=module,cn=config\nobjectClass: olcModuleList\ncn: module\n"
                                             "olcModuleLoad: ") +
                                     tally::kOverlayPath + "\n",
                                 &out),
                  0)
            << out;
    }
    // Returns 0 on success and leaves the server's words in out. The DN has no index; slapd
    // numbers the entry itself, and the first becomes {0}branchtally, the name that change uses.
    // {1}mdb is the first database after cn=config, which is {0}.
    int addOverlay(const std::string& attribute, const std::string& counted, std::string* out) {
        return server_->apply("dn: olcOverlay=branchtally,olcDatabase={1}mdb,cn=config\n"
                              "objectClass: olcOverlayConfig\nobjectClass: olcBranchtallyConfig\n"
                              "olcOverlay: branchtally\nolcBtCounterAttribute: " +
                                  attribute + "\nolcBtCounterClass: qvTallyBranch\nolcBtCountedClass: " + counted +
                                  "\n",
                              out);
    }
    // Addresses the instance with index 0, so addOverlay must have succeeded before. A replace
    // swaps the value in one request, so the setting is at no point missing.
    int change(const std::string& attribute, const std::string& value, std::string* out) {
        return server_->apply("dn: olcOverlay={0}branchtally,olcDatabase={1}mdb,cn=config\nchangetype: modify\n"
                              "replace: " +
                                  attribute + "\n" + attribute + ": " + value + "\n",
                              out);
    }
    std::unique_ptr<qvtest::SlapdServer> server_;
};

TEST_F(OverlayCnConfig, AddedAtRunTimeItCountsAndItsSettingsChange) {
    std::string out;
    ASSERT_EQ(addOverlay("qvTallyCount", "qvTallied", &out), 0) << out;
    Client c(server_->url(), tally::kAdminDN, tally::kAdminPassword);
    ASSERT_EQ(c.addPerson(std::string("cn=a,") + tally::kUnit, "a", true), LDAP_SUCCESS);
    ASSERT_EQ(c.addPerson(std::string("cn=b,") + tally::kUnit, "b", false), LDAP_SUCCESS);
    EXPECT_EQ(c.counter(tally::kUnit), 1);
    EXPECT_EQ(c.counter(tally::kRegion), 1);

    // every person counts from now on
    ASSERT_EQ(change("olcBtCountedClass", "person", &out), 0) << out;
    // The new class applies to writes from here on and recounts nothing: b is a person too but was
    // added before the change, so the counter goes from 1 to 2 and not to 3.
    ASSERT_EQ(c.addPerson(std::string("cn=c,") + tally::kUnit, "c", false), LDAP_SUCCESS);
    EXPECT_EQ(c.counter(tally::kUnit), 2);
    // Reads the setting back from cn=config, to see that the change reached the stored
    // configuration as well as the counting.
    EXPECT_EQ(c.values("olcOverlay={0}branchtally,olcDatabase={1}mdb,cn=config", "olcBtCountedClass"),
              std::vector<std::string>{"person"});

    // the same attribute spelt otherwise is the same attribute, not a second claim
    ASSERT_EQ(change("olcBtCounterAttribute", "QVTALLYCOUNT", &out), 0) << out;
    // Attribute names ignore case, so d must raise the same counter, from 2 to 3. A claim compared
    // letter by letter would have left it at 2.
    ASSERT_EQ(c.addPerson(std::string("cn=d,") + tally::kUnit, "d", false), LDAP_SUCCESS);
    EXPECT_EQ(c.counter(tally::kUnit), 3);
}

TEST_F(OverlayCnConfig, AWrongSettingIsRefusedAndTheOldOnesStay) {
    std::string out;
    // Two refused adds come before the good one. That the good one then succeeds shows that a
    // refusal leaves behind no instance and no claim on the attribute.
    EXPECT_NE(addOverlay("qvTalyCount", "qvTallied", &out), 0);
    EXPECT_NE(addOverlay("description", "qvTallied", &out), 0);
    EXPECT_NE(out.find("does not have INTEGER syntax"), std::string::npos) << out;
    ASSERT_EQ(addOverlay("qvTallyCount", "qvTallied", &out), 0) << out;

    // Each row spoils one setting of the running instance and leaves the other two as they are. cn
    // exists in the schema but is no INTEGER; the two class names do not exist at all.
    struct Row {
        const char* attribute;
        const char* value;
        const char* said;
    } rows[] = {
        {"olcBtCounterAttribute", "cn", "does not have INTEGER syntax"},
        {"olcBtCountedClass", "qvTalied", "object class \"qvTalied\" is not defined in the schema"},
        {"olcBtCounterClass", "nosuchclass", "object class \"nosuchclass\" is not defined in the schema"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attribute);
        // Refusing the request is half of it: the instance must also drop the new value, which the
        // add after the loop checks.
        EXPECT_NE(change(r.attribute, r.value, &out), 0);
        EXPECT_NE(out.find(r.said), std::string::npos) << out;
    }
    Client c(server_->url(), tally::kAdminDN, tally::kAdminPassword);
    // Counts by the settings given at first: had one of the refused values taken hold, the
    // counters would not both stand at 1.
    ASSERT_EQ(c.addPerson(std::string("cn=a,") + tally::kUnit, "a", true), LDAP_SUCCESS);
    EXPECT_EQ(c.counter(tally::kUnit), 1);
    EXPECT_EQ(c.counter(tally::kRegion), 1);
}

TEST_F(OverlayCnConfig, ASecondInstanceWithTheSameAttributeIsRefused) {
    std::string out;
    ASSERT_EQ(addOverlay("qvTallyCount", "qvTallied", &out), 0) << out;
    // The different counted class does not help, because the claim is on the attribute. As through
    // slapd.conf, the second instance is refused, but here the server keeps running with the
    // first.
    EXPECT_NE(addOverlay("qvTallyCount", "person", &out), 0);
    Client c(server_->url(), tally::kAdminDN, tally::kAdminPassword);
    // The entry carries both person and qvTallied, so a second instance left active would have
    // made the counter 2.
    ASSERT_EQ(c.addPerson(std::string("cn=a,") + tally::kUnit, "a", true), LDAP_SUCCESS);
    EXPECT_EQ(c.counter(tally::kUnit), 1);  // counted once
}

}  // namespace
