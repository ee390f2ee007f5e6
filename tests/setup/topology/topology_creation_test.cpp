/*
 * Registers server instances in a running slapd and reads the stored entries back, so that a wrong
 * DN, attribute or access item shows up as a difference in the tree. A registration builds a chain
 * of host, group, product and instance entries below a domain, and the expected DNs are put
 * together along the same chain. The domain has to be loaded first, because a registration refuses
 * an unknown one. Tests of the first fixture share one server and keep apart by using different
 * domain names; those of the second share a server that reports no version and keep apart by host
 * name.
 */
#include "setup/topology/SieCreation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/EntryWait.h"
#include "setup/topology/EntryWaitSeam.h"
#include "setup/topology/GlobalPreferences.h"
#include "setup/util/SysInfo.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::Entry;
using topotest::exists;
using topotest::normDN;
using topotest::read;
using topotest::Request;

// The monitor text decides which access items a registration writes: "Name/5.1 B2002" is read as
// version 5.1, and the exact item lists below hold for such a server. The tree is not reset
// between tests, so a new test needs a domain name that no other test uses.
qvtest::SlapdEnvironment* g_env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(topotest::rootLdif()).monitorVersion("Name/5.1 B2002"));

// The access items as the directory must hold them, "%s" standing for a DN.
const char* const kTqContainerAci =
    "(targetattr=*)(targetfilter=(ou=%s))(version 3.0; acl \"Enable anonymous access\"; allow(read,search) "
    "userdn=\"ldap:///anyone\";)";
// Has no "%s", so it is compared as it stands and must not be passed to with().
const char* const kGlobalPrefsAci =
    "(targetattr=*)(version 3.0; acl \"Enable anonymous access\"; allow(read,search) userdn=\"ldap:///anyone\";)";
// The comparison is on the exact text, so the blank in "targetattr= *" and those in the list of
// rights are part of the expected value. The uneven spacing among these patterns must not be
// tidied up here alone.
const char* const kHostAci =
    "(targetattr= *)(targetfilter=(qvhardwarePlatform=*))(version 3.0; acl \"Enable delegated access\"; allow "
    "(read, search, compare) groupdn=\"ldap:///%s\";)";
const char* const kAdminGrpAci =
    "(targetattr=*)(targetfilter=(qvconfigRoot=*))(version 3.0; acl \"Enable delegated access\"; allow "
    "(read,search, compare) groupdn=\"ldap:///%s\";)";
// Names the administration server's instance by userdn, where the other delegated items use
// groupdn. That is why this one still appears in the group entry on a server without a version.
const char* const kAdminGrp4Aci =
    "(targetattr=*)(version 3.0; acl \"Enable delegated access\"; allow (read,search,compare) "
    "userdn=\"ldap:///%s\";)";
// The groupdn is the DN of the entry that carries the item, so the entry serves as its own group
// and its uniqueMember values decide who gets the access. The host, group and instance items with
// a groupdn work the same way.
const char* const kProductAci =
    "(targetattr=*)(targetfilter=(qvNickName=*))(version 3.0; acl \"Enable delegated access\"; allow "
    "(read,search, compare) groupdn=\"ldap:///%s\";)";
const char* const kSieAci1 =
    "(targetattr=*)(version 3.0; acl \"Enable delegated access\"; allow (read, search, compare) "
    "groupdn=\"ldap:///%s\";)";
// The second of the two items on an instance. It grants write on the listed attributes, while the
// first grants reading on all of them; the tests expect the pair in this order.
const char* const kSieAci2 =
    "(targetattr=\"uniquemember || serverProductName || administratorContactInfo || userpassword || "
    "description\")(targetfilter=(objectclass=quorvaneServer))(version 3.0; acl \"Enable access delegation\"; "
    "allow (write) groupdn=\"ldap:///%s\";)";

// Replaces the first "%s" only. The pattern must contain one, since find() would otherwise return
// npos and replace() would throw. For example, with(kTqContainerAci, "reg1") gives a target filter
// of (ou=reg1).
std::string with(const char* pattern, const std::string& dn) {
    std::string s = pattern;
    s.replace(s.find("%s"), 2, dn);
    return s;
}

// Takes a copy, so the caller's list keeps its order. Used where the order of an attribute's
// values carries no meaning; duplicates stay in, so a value stored twice still makes a comparison
// fail.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Normalises before sorting, because the server may return a DN spelled differently from how it
// was written, for instance without the blanks after the commas. Sorting the raw texts could put
// equal lists in different orders.
std::vector<std::string> members(const Entry& e) { return sorted(topotest::normDNs(e.values("uniqueMember"))); }

// The expected side of a comparison with members(): it applies the same normalising and sorting,
// so the DNs can be listed in any order and spelling.
std::vector<std::string> dns(std::initializer_list<std::string> list) {
    std::vector<std::string> v;
    for (const std::string& d : list)
        v.push_back(normDN(d));
    return sorted(v);
}

// Connects as the root DN, so access control does not get in the way of the writes. A failed
// connection is recorded with EXPECT, as the ASSERT macros cannot be used in a function that
// returns a value; the object is handed back even then.
std::unique_ptr<Ldap> connectTo(const qvtest::SlapdServer& server) {
    LdapError err;
    std::unique_ptr<Ldap> l(new Ldap(err, server.url("o=QuorvaneRoot").c_str(), server.rootDN().c_str(),
                                     server.rootPassword().c_str(), nullptr, nullptr));
    EXPECT_EQ(err.code(), 0);
    return l;
}

// Gives each test a connection of its own to the shared server. What a test does to its connection
// is gone afterwards, but what it writes to the directory stays for the tests that follow.
class Creation : public ::testing::Test {
protected:
    void SetUp() override { ldap_ = connectTo(server()); }
    void TearDown() override { ldap_.reset(); }
    qvtest::SlapdServer& server() { return g_env->server(); }

    // A fresh domain holding two access items of its own.
    std::string domain(const std::string& name) {
        // Must run before the registration that uses the name. The returned DN has a blank after
        // the comma, and the access item texts expected later depend on that spelling.
        std::string out;
        EXPECT_EQ(server().apply(topotest::domainLdif(name), &out), 0) << out;
        return "ou=" + name + ", o=QuorvaneRoot";
    }

    // Collects the pauses the library asks for while it waits for an entry to appear. An empty
    // list therefore means that no check had to be repeated.
    topotest::RecordedSleeps sleeps_;
    std::unique_ptr<Ldap> ldap_;
};

// Follows one registration from the domain down to the instance and checks at each level the
// attributes, the access items and the member link to the level below.
TEST_F(Creation, FirstRegistrationOnANewHost) {
    const std::string dom = domain("reg1");
    Request req(ldap_.get(), "slapd-a");
    ASSERT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", "/srv/one", "reg1"), 0);
    EXPECT_TRUE(sleeps_.taken().empty());  // every write showed at once

    // Each DN is built on its parent's, in the order the registration creates the entries. The
    // administration server's name comes from the host name up to the first dot: h1.example.com
    // gives cn=admin-serv-h1.
    const std::string hostDN = "cn=h1.example.com, " + dom;
    const std::string groupDN = "cn=Server Group, " + hostDN;
    const std::string adminSie = "cn=admin-serv-h1, cn=Administration Server, " + groupDN;
    const std::string isieDN = "cn=Directory Server, " + groupDN;
    const std::string sieDN = "cn=slapd-a, " + isieDN;

    Entry domainEntry = read(server(), dom);
    // The domain began with two items of its own. Finding exactly this one shows that the
    // registration replaces the domain's items and does not add to them.
    EXPECT_EQ(domainEntry.values("aci"), std::vector<std::string>{with(kTqContainerAci, "reg1")});

    Entry prefs = read(server(), "ou=Global Preferences, " + dom);
    EXPECT_EQ(prefs.values("aci"), std::vector<std::string>{kGlobalPrefsAci});
    EXPECT_EQ(prefs.first("description"), "Default branch for Brenvik Server Products Global Preferences");

    Entry host = read(server(), hostDN);
    // The platform values are those of the machine running the test, not of the host name passed
    // in, so they have to be asked for here and cannot be fixed texts.
    SysInfo sys;
    EXPECT_EQ(sorted(host.values("objectClass")), sorted({"top", "qvHost", "groupOfUniqueNames"}));
    EXPECT_EQ(host.first("cn"), "h1.example.com");
    EXPECT_EQ(host.first("serverHostname"), "h1.example.com");
    EXPECT_EQ(host.first("qvOsVersion"), sys.get("osVersion"));
    EXPECT_EQ(host.first("qvHardwarePlatform"), sys.get("hardwarePlatform"));
    EXPECT_EQ(host.values("aci"), std::vector<std::string>{with(kHostAci, hostDN)});
    EXPECT_EQ(members(host), dns({groupDN}));

    Entry group = read(server(), groupDN);
    EXPECT_EQ(sorted(group.values("objectClass")),
              sorted({"top", "qvAdminGroup", "groupOfUniqueNames", "qvDirectoryInfo"}));
    EXPECT_EQ(group.first("qvAdminGroupName"), "Server Group");
    EXPECT_EQ(group.first("qvConfigRoot"), "/srv/one");
    EXPECT_EQ(normDN(group.first("qvDirectoryInfoRef")), normDN("cn=UserDirectory, ou=Global Preferences, " + dom));
    // Only slapd-a is registered here, so this reference is worked out from the host name and does
    // not depend on the administration server having been registered by this call.
    EXPECT_EQ(normDN(group.first("qvAdminSIEDN")), normDN(adminSie));
    // Not sorted, so the order counts as well: the groupdn item comes before the userdn item. A
    // change in the order of the writes would fail here.
    EXPECT_EQ(group.values("aci"),
              (std::vector<std::string>{with(kAdminGrpAci, groupDN), with(kAdminGrp4Aci, adminSie)}));
    EXPECT_EQ(members(group), dns({isieDN}));

    Entry isie = read(server(), isieDN);
    EXPECT_EQ(sorted(isie.values("objectClass")), sorted({"top", "groupOfUniqueNames", "qvApplication"}));
    EXPECT_EQ(isie.first("qvProductVersion"), "5.1");
    EXPECT_EQ(isie.first("qvVendor"), "Example Vendor");
    EXPECT_EQ(isie.values("aci"), std::vector<std::string>{with(kProductAci, isieDN)});
    EXPECT_EQ(members(isie), dns({sieDN}));
    // Fifteen characters are fourteen digits of date and time and a closing Z, as in
    // 19990101000000Z. The text is kept because the instance must carry the very same stamp as its
    // product.
    const std::string stamp = isie.first("installationTimeStamp");
    EXPECT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp.back(), 'Z');

    Entry sie = read(server(), sieDN);
    EXPECT_EQ(sorted(sie.values("objectClass")), sorted({"top", "quorvaneServer", "groupOfUniqueNames"}));
    EXPECT_EQ(sie.first("cn"), "slapd-a");
    EXPECT_EQ(sie.first("serverHostName"), "h1.example.com");
    EXPECT_EQ(sie.first("description"), "first description");
    EXPECT_EQ(sie.first("installationTimeStamp"), stamp);
    EXPECT_EQ(sie.values("aci"), (std::vector<std::string>{with(kSieAci1, sieDN), with(kSieAci2, sieDN)}));
    // The instance lists itself and the administration server. As its access items name its own DN
    // as the group, these two members are the ones who receive the rights.
    EXPECT_EQ(members(sie), dns({sieDN, adminSie}));

    // the caller's objects carry what was written; the product entry was read back
    EXPECT_TRUE(req.isie->checkAttribute("uniquemember", sieDN.c_str()));
    EXPECT_TRUE(req.isie->checkAttribute("aci", with(kProductAci, isieDN).c_str()));
    EXPECT_TRUE(req.sie->checkAttribute("cn", "slapd-a"));
    EXPECT_TRUE(req.sie->checkAttribute("uniquemember", adminSie.c_str()));
}

// Registers the same instance name under three server roots on one host. A group belongs to one
// root: the first takes the plain name, and a root that no group has yet gets the next number,
// here (2) and then (3).
TEST_F(Creation, FurtherServerRootsGetNumberedGroups) {
    const std::string dom = domain("reg2");
    const char* roots[] = {"/srv/one", "/srv/two", "/srv/three"};
    for (const char* root : roots) {
        // A new request for each round, because a registration also writes into the caller's
        // objects, and values from the previous group would be carried along. The domain is passed
        // as a full DN here, while most other tests pass the bare name; both forms have to work.
        Request req(ldap_.get(), "slapd-a");
        ASSERT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", root, dom.c_str()), 0) << root;
    }
    const std::string hostDN = "cn=h1.example.com, " + dom;
    const char* names[] = {"Server Group", "Server Group (2)", "Server Group (3)"};
    for (int i = 0; i < 3; ++i) {
        Entry group = read(server(), std::string("cn=") + names[i] + ", " + hostDN);
        EXPECT_EQ(group.first("qvConfigRoot"), roots[i]) << names[i];
        EXPECT_EQ(group.first("qvAdminGroupName"), names[i]);
        EXPECT_TRUE(exists(server(), std::string("cn=slapd-a, cn=Directory Server, cn=") + names[i] + ", " + hostDN));
    }
    EXPECT_EQ(members(read(server(), hostDN)),
              dns({"cn=Server Group, " + hostDN, "cn=Server Group (2), " + hostDN, "cn=Server Group (3), " + hostDN}));
    // the domain's access items were replaced once, when the host was made
    EXPECT_EQ(read(server(), dom).values("aci").size(), 1u);
}

// Registers two instances of one product under the same server root. Single values of the product
// are overwritten by the second call, while its member list has to grow.
TEST_F(Creation, SecondInstanceKeepsTheFirstAsMember) {
    const std::string dom = domain("reg3");
    Request first(ldap_.get(), "slapd-a");
    ASSERT_EQ(setupCreateSIE(first.sie.get(), first.isie.get(), "h1.example.com", "/srv/one", "reg3"), 0);
    Request second(ldap_.get(), "slapd-b");
    // A different version makes the overwriting visible: 5.2 must replace the 5.1 stored by the
    // first call.
    second.isie->setAttribute("qvProductVersion", "5.2");
    ASSERT_EQ(setupCreateSIE(second.sie.get(), second.isie.get(), "h1.example.com", "/srv/one", "reg3"), 0);

    const std::string groupDN = "cn=Server Group, cn=h1.example.com, " + dom;
    const std::string isieDN = "cn=Directory Server, " + groupDN;
    Entry isie = read(server(), isieDN);
    EXPECT_EQ(isie.first("qvProductVersion"), "5.2");
    EXPECT_EQ(members(isie), dns({"cn=slapd-a, " + isieDN, "cn=slapd-b, " + isieDN}));
    EXPECT_EQ(isie.values("aci"), std::vector<std::string>{with(kProductAci, isieDN)});
    // no second group, and the group lists the product once
    EXPECT_FALSE(exists(server(), "cn=Server Group (2), cn=h1.example.com, " + dom));
    Entry group = read(server(), groupDN);
    EXPECT_EQ(members(group), dns({isieDN}));
    // The found group's items are added for the group's DN as the server
    // returns it; slapd drops the blanks after the commas, so those are new texts.
    const std::string spelled = "cn=Server Group,cn=h1.example.com,ou=reg3,o=QuorvaneRoot";
    // Lacks the group's DN, so that it can be completed with either spelling below.
    const std::string adminSie = "cn=admin-serv-h1, cn=Administration Server, ";
    // The first two items come from the first registration and the last two from the second. In
    // the second pair the userdn item stands before the groupdn item, the reverse of the first
    // pair, and the comparison depends on that order.
    EXPECT_EQ(group.values("aci"),
              (std::vector<std::string>{with(kAdminGrpAci, groupDN), with(kAdminGrp4Aci, adminSie + groupDN),
                                        with(kAdminGrp4Aci, adminSie + spelled), with(kAdminGrpAci, spelled)}));
    EXPECT_TRUE(exists(server(), "cn=slapd-a, " + isieDN));
}

// A repeated registration of the same instance replaces the stored entry, where the product entry
// above it is merged. The test plants one difference of each kind: a value to change, an attribute
// to disappear and an old time stamp.
TEST_F(Creation, SameSieTwiceReplacesIt) {
    const std::string dom = domain("reg4");
    Request first(ldap_.get(), "slapd-a");
    // Set on the first request only, so it must be gone after the second call. A merge would leave
    // it in place.
    first.sie->setAttribute("administratorContactInfo", "ops@example.com");
    ASSERT_EQ(setupCreateSIE(first.sie.get(), first.isie.get(), "h1.example.com", "/srv/one", "reg4"), 0);
    const std::string sieDN = "cn=slapd-a, cn=Directory Server, cn=Server Group, cn=h1.example.com, " + dom;
    // make the stored stamp differ, so the new one is seen to arrive
    ASSERT_EQ(server().apply("dn: " + sieDN +
                             "\nchangetype: modify\nreplace: installationTimeStamp\n"
                             "installationTimeStamp: 19990101000000Z\n\n"),
              0);

    Request again(ldap_.get(), "slapd-a");
    again.sie->setAttribute("description", "second description");
    ASSERT_EQ(setupCreateSIE(again.sie.get(), again.isie.get(), "h1.example.com", "/srv/one", "reg4"), 0);
    // Covers both registrations: replacing an entry that is already there must not lead to a wait
    // either.
    EXPECT_TRUE(sleeps_.taken().empty());
    Entry sie = read(server(), sieDN);
    EXPECT_EQ(sie.first("description"), "second description");
    EXPECT_FALSE(sie.has("administratorContactInfo"));  // the second caller lacked it
    EXPECT_NE(sie.first("installationTimeStamp"), "19990101000000Z");
    // Two and not four: the items are written anew with the entry and do not pile up.
    EXPECT_EQ(sie.values("aci").size(), 2u);
    EXPECT_EQ(members(read(server(), "cn=Directory Server, cn=Server Group, cn=h1.example.com, " + dom)), dns({sieDN}));
}

TEST_F(Creation, ProductNameStandsInForCnAndShortHostNames) {
    const std::string dom = domain("reg5");
    Request req(ldap_.get(), "slapd-a", "Mail Server");
    // With cn gone, the product name given to the request is the only source left for the entry's
    // name. The name found is also written back to the caller's object, which is checked below.
    req.isie->deleteAttribute("cn");
    ASSERT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "plainhost", "/srv/one", "reg5"), 0);
    const std::string groupDN = "cn=Server Group, cn=plainhost, " + dom;
    Entry isie = read(server(), "cn=Mail Server, " + groupDN);
    EXPECT_EQ(isie.first("cn"), "Mail Server");
    EXPECT_TRUE(req.isie->checkAttribute("cn", "Mail Server"));
    // a host name without a dot is the short name as a whole
    EXPECT_EQ(normDN(read(server(), groupDN).first("qvAdminSIEDN")),
              normDN("cn=admin-serv-plainhost, cn=Administration Server, " + groupDN));
}

TEST_F(Creation, ServerRootWithFilterCharactersFindsOnlyItsGroup) {
    const std::string dom = domain("reg6");
    // Holds the characters with a meaning in LDAP search filters: both parentheses, the asterisk
    // and the backslash, which is doubled only for C++. The group is looked up by this value, so
    // it has to be escaped. As a wildcard pattern it would also fit the root of slapd-x, with "*"
    // standing for "zz".
    const char* tricky = "/srv/a(b)*\\c";
    Request other(ldap_.get(), "slapd-x");
    ASSERT_EQ(setupCreateSIE(other.sie.get(), other.isie.get(), "h1.example.com", "/srv/a(b)zz\\c", "reg6"), 0);
    // The first round finds no group for this root and must create number (2). The second round
    // must find that group again; an escaped filter that matched nothing would create (3) instead.
    for (const char* id : {"slapd-a", "slapd-b"}) {
        Request req(ldap_.get(), id);
        ASSERT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", tricky, "reg6"), 0) << id;
    }
    const std::string hostDN = "cn=h1.example.com, " + dom;
    // the unescaped "*" would have matched the first group
    Entry group2 = read(server(), "cn=Server Group (2), " + hostDN);
    EXPECT_EQ(group2.first("qvConfigRoot"), tricky);
    EXPECT_FALSE(exists(server(), "cn=Server Group (3), " + hostDN));
    EXPECT_TRUE(exists(server(), "cn=slapd-b, cn=Directory Server, cn=Server Group (2), " + hostDN));
    // Shows the same from the other side: slapd-a did not land in the group of the similar root.
    EXPECT_FALSE(exists(server(), "cn=slapd-a, cn=Directory Server, cn=Server Group, " + hostDN));
}

// Pairs each kind of bad input with its result: 144 for a missing argument, 154 for an instance
// without its class or server id, 148 for a product lacking what it needs, and 155 for an unknown
// domain. The host h9 appears in no other test, so finding no entry for it proves that nothing was
// written.
TEST_F(Creation, BadInputGivesItsCodeBeforeAnyWrite) {
    const std::string dom = domain("reg7");
    struct Case {
        const char* name;
        int code;
        // Damages an otherwise complete request just before the call; null leaves it whole. The
        // lambdas must stay without captures, or they would not convert to a plain function
        // pointer.
        void (*spoil)(Request&);
        const char* host;
        const char* root;
        const char* domain;
    };
    const Case cases[] = {
        {"null host", 144, nullptr, nullptr, "/srv/one", "reg7"},
        {"empty host", 144, nullptr, "", "/srv/one", "reg7"},
        {"null root", 144, nullptr, "h9.example.com", nullptr, "reg7"},
        {"empty root", 144, nullptr, "h9.example.com", "", "reg7"},
        {"null domain", 144, nullptr, "h9.example.com", "/srv/one", nullptr},
        {"no sie class", 154, [](Request& r) { r.sie->setAttribute("objectclass", "top"); }, "h9.example.com",
         "/srv/one", "reg7"},
        {"no server id", 154, [](Request& r) { r.sie->deleteAttribute("qvServerID"); }, "h9.example.com", "/srv/one",
         "reg7"},
        {"no version", 148, [](Request& r) { r.isie->deleteAttribute("qvProductVersion"); }, "h9.example.com",
         "/srv/one", "reg7"},
        {"no product name", 148,
         [](Request& r) {
             // Both have to go, since either one is enough to name the product: without cn alone,
             // the product name would take its place and the call would succeed.
             r.isie->deleteAttribute("cn");
             r.isie->deleteAttribute("qvProductName");
         },
         "h9.example.com", "/srv/one", "reg7"},
        {"no isie class", 148, [](Request& r) { r.isie->deleteAttribute("objectclass"); }, "h9.example.com", "/srv/one",
         "reg7"},
        {"unknown domain", 155, nullptr, "h9.example.com", "/srv/one", "nosuchdomain"},
    };
    for (const Case& c : cases) {
        Request req(ldap_.get(), "slapd-a");
        if (c.spoil != nullptr)
            c.spoil(req);
        EXPECT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), c.host, c.root, c.domain), c.code) << c.name;
    }
    Request req(ldap_.get(), "slapd-a");
    // A null entry counts as a missing argument and gives 144. An entry object without attributes
    // gives 148 in either position, which differs from the 154 for an instance that lacks just one
    // of its attributes.
    EXPECT_EQ(setupCreateSIE(nullptr, req.isie.get(), "h9.example.com", "/srv/one", "reg7"), 144);
    EXPECT_EQ(createSIE(req.sie.get(), nullptr, "h9.example.com", "/srv/one", "reg7"), 144);
    LdapEntry empty(ldap_.get());
    EXPECT_EQ(setupCreateSIE(&empty, req.isie.get(), "h9.example.com", "/srv/one", "reg7"), 148);
    EXPECT_EQ(setupCreateSIE(req.sie.get(), &empty, "h9.example.com", "/srv/one", "reg7"), 148);

    // The global preferences and the host entry are made by a registration that goes ahead, so
    // their absence shows that the checks come before the writes.
    EXPECT_FALSE(exists(server(), "ou=Global Preferences, " + dom));
    EXPECT_FALSE(exists(server(), "cn=h9.example.com, " + dom));
    // The domain still has its own two items; a registration that had started writing would have
    // left one.
    EXPECT_EQ(read(server(), dom).values("aci").size(), 2u);
}

TEST_F(Creation, MissingRootGives149) {
    // A separate server whose database is configured but holds no entries, not even the root. It
    // is declared before the connection, so it outlives the connection when the test ends.
    qvtest::SlapdServer bare(qvtest::SlapdOptions().database("o=QuorvaneRoot"));
    std::string why;
    ASSERT_TRUE(bare.start(&why)) << why;
    std::unique_ptr<Ldap> ldap = connectTo(bare);
    Request req(ldap.get(), "slapd-a");
    EXPECT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", "/srv/one", "reg"), 149);
}

// Starts from an entry that already exists with other values. The call must leave just the
// standard ones: had it added its values, the old ones would still be listed and the exact
// comparisons would fail.
TEST_F(Creation, GlobalPreferencesAreRenewed) {
    const std::string dom = domain("reg8");
    ASSERT_EQ(server().apply("dn: ou=Global Preferences, " + dom +
                             "\nobjectClass: organizationalUnit\n"
                             "ou: Global Preferences\naci: stale item\ndescription: stale\n\n"),
              0);
    EXPECT_EQ(createGlobalPreferences(ldap_.get(), "reg8"), 0);
    Entry prefs = read(server(), "ou=Global Preferences, " + dom);
    EXPECT_EQ(prefs.values("aci"), std::vector<std::string>{kGlobalPrefsAci});
    EXPECT_EQ(prefs.values("description"),
              std::vector<std::string>{"Default branch for Brenvik Server Products Global Preferences"});
    // A missing domain is refused with the same code as a missing argument of a registration.
    EXPECT_EQ(createGlobalPreferences(ldap_.get(), nullptr), 144);
}

TEST_F(Creation, WaitForEntryChecksFiveTimesFiveSecondsApart) {
    const std::string dom = domain("reg9");
    // With an attribute and a value, the entry has to hold that value. With both null, its
    // existence is enough. A null connection also gives 1 without any pause, so that result does
    // not tell that an entry was seen.
    EXPECT_EQ(waitForEntry(ldap_.get(), dom.c_str(), "ou", "reg9"), 1);
    EXPECT_EQ(waitForEntry(ldap_.get(), dom.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(waitForEntry(nullptr, dom.c_str(), nullptr, nullptr), 1);
    EXPECT_TRUE(sleeps_.taken().empty());

    // The entry exists, but its ou is not "other", so the wait runs out as it does for a missing
    // entry. That makes five pauses of 5, or 25 seconds if they were really spent.
    EXPECT_EQ(waitForEntry(ldap_.get(), dom.c_str(), "ou", "other"), 0);
    EXPECT_EQ(sleeps_.taken(), (std::vector<unsigned>{5, 5, 5, 5, 5}));
    // The list grows across calls; without clearing it, the next wait would bring the count to
    // ten.
    sleeps_.clear();
    EXPECT_EQ(waitForEntry(ldap_.get(), ("cn=missing, " + dom).c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(sleeps_.taken().size(), 5u);
}

// Gives the instance object a connection without credentials while the product keeps the
// administrator's. The result shows which connection carries which write.
TEST_F(Creation, TheInstanceGoesThroughItsOwnConnection) {
    const std::string dom = domain("reg10");
    LdapError err;
    Ldap anonymous(err, server().url("o=QuorvaneRoot").c_str());
    ASSERT_EQ(err.code(), 0);
    Request req(ldap_.get(), "slapd-a");
    // The object keeps using this connection until the end of the test, so the anonymous
    // connection is declared before the request and is destroyed after it.
    req.sie->change_ldap(&anonymous);
    // everything else is written as the administrator; the instance write is
    // refused to the anonymous connection (8, stronger authentication required)
    EXPECT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", "/srv/one", "reg10"), 8);
    const std::string isieDN = "cn=Directory Server, cn=Server Group, cn=h1.example.com, " + dom;
    // The product is written before the instance and stays when the instance is refused: a failed
    // registration does not undo the entries it has already made.
    EXPECT_TRUE(exists(server(), isieDN));
    EXPECT_FALSE(exists(server(), "cn=slapd-a, " + isieDN));
}

// The version is the part between the slash and the blank of "Name/5.1 B2002". The access item
// lists expected by this fixture rest on it, so if several of those tests fail together, look here
// first.
TEST_F(Creation, MonitorEntryMakesANewServer) { EXPECT_STREQ(ldap_->version(), "5.1"); }

// slapd's own monitor backend answers cn=monitor without a version text, so
// the library takes the server for an old one.
class OldServerCreation : public ::testing::Test {
protected:
    // Starts one server for the whole suite. A failure is kept in started_ and reported later by
    // each test's SetUp, and the reason goes to stderr.
    static void SetUpTestSuite() {
        qvtest::SlapdOptions o;
        o.globalLines = {"moduleload back_monitor", "database monitor"};
        o.database("o=QuorvaneRoot");  // loaded once running: slapadd would number the monitor first
        old_ = new qvtest::SlapdServer(o);
        std::string why;
        // The tree is loaded only if the start succeeded, so the text in "why" belongs to the step
        // that failed.
        started_ = old_->start(&why) && old_->apply(topotest::rootLdif() + topotest::domainLdif("old"), &why) == 0;
        if (!started_)
            std::fprintf(stderr, "%s\n", why.c_str());
    }
    static void TearDownTestSuite() {
        delete old_;
        old_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure here ends SetUp before a connection is tried, and the test body does not
        // run.
        ASSERT_TRUE(started_);
        ldap_ = connectTo(*old_);
    }
    void TearDown() override { ldap_.reset(); }

    // Static, because both tests use the same server and the same domain "old". They stay apart by
    // registering different hosts, h1 and h2.
    static qvtest::SlapdServer* old_;
    static bool started_;
    topotest::RecordedSleeps sleeps_;
    std::unique_ptr<Ldap> ldap_;
};
qvtest::SlapdServer* OldServerCreation::old_ = nullptr;
bool OldServerCreation::started_ = false;

// Runs the same registration as on a newer server and compares what is missing. The groupdn items
// of host, group and product are left out, while the group's userdn item and both items of the
// instance are still written.
TEST_F(OldServerCreation, WritesNoGroupItems) {
    // A server that gives no version text counts as 4.0. This is asserted first, because the
    // expectations below make sense only for such a server.
    ASSERT_STREQ(ldap_->version(), "4.0");
    ASSERT_FALSE(read(*old_, "cn=monitor").dn.empty());  // the monitor is there, without a version
    Request req(ldap_.get(), "slapd-a");
    ASSERT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", "/srv/one", "old"), 0);

    const std::string hostDN = "cn=h1.example.com, ou=old, o=QuorvaneRoot";
    const std::string groupDN = "cn=Server Group, " + hostDN;
    const std::string adminSie = "cn=admin-serv-h1, cn=Administration Server, " + groupDN;
    const std::string isieDN = "cn=Directory Server, " + groupDN;
    const std::string sieDN = "cn=slapd-a, " + isieDN;
    EXPECT_EQ(read(*old_, "ou=old, o=QuorvaneRoot").values("aci"),
              std::vector<std::string>{with(kTqContainerAci, "old")});
    Entry host = read(*old_, hostDN);
    ASSERT_FALSE(host.dn.empty());
    EXPECT_FALSE(host.has("aci"));
    EXPECT_EQ(read(*old_, groupDN).values("aci"), std::vector<std::string>{with(kAdminGrp4Aci, adminSie)});
    EXPECT_FALSE(read(*old_, isieDN).has("aci"));
    EXPECT_EQ(read(*old_, sieDN).values("aci"),
              (std::vector<std::string>{with(kSieAci1, sieDN), with(kSieAci2, sieDN)}));

    // a second registration in the found group adds no groupdn item either
    Request second(ldap_.get(), "slapd-b");
    ASSERT_EQ(setupCreateSIE(second.sie.get(), second.isie.get(), "h1.example.com", "/srv/one", "old"), 0);
    // Looks for the word and does not compare the whole list, since a second registration in a
    // found group may add the userdn item again in the server's spelling of the DN.
    for (const std::string& aci : read(*old_, groupDN).values("aci"))
        EXPECT_EQ(aci.find("groupdn"), std::string::npos) << aci;
}

// When the administration server itself is registered, the group does not get the userdn item
// either. Together with the groupdn item left out for this server version, that leaves the group
// without any.
TEST_F(OldServerCreation, AdministrationServerGroupGetsNoItem) {
    Request req(ldap_.get(), "admin-serv-h2", "Administration Server");
    ASSERT_EQ(setupCreateSIE(req.sie.get(), req.isie.get(), "h2.example.com", "/srv/one", "old"), 0);
    Entry group = read(*old_, "cn=Server Group, cn=h2.example.com, ou=old, o=QuorvaneRoot");
    // A missing entry would have no access items either, so its existence has to be established
    // before the next check means anything.
    ASSERT_FALSE(group.dn.empty());
    EXPECT_FALSE(group.has("aci"));
}

}  // namespace
