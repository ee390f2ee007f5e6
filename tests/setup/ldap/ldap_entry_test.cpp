// LdapEntry against slapd: reading, the cursor, and the write rules.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapFilter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Entries under ou=read are only read, so tests may rely on their exact values; tests that write
// work below ou=write. The descriptions of cn=odd and cn=a-plain belong together: if the star in
// a*(b)\c acted as a wildcard, it would also match a-x(b)\c, and a search for the first would find
// both.
const char* kBase =
    "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
    "dn: ou=read, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: read\n\n"
    "dn: cn=first, ou=read, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: first\ncn: another name\n"
    "description: one\n\n"
    "dn: cn=second, ou=read, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: second\ndescription: two\n\n"
    "dn: cn=third, ou=read, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: third\ndescription: three\n\n"
    "dn: cn=odd, ou=read, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: odd\ndescription: a*(b)\\c\n\n"
    "dn: cn=a-plain, ou=read, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: a-plain\ndescription: a-x(b)\\c\n\n"
    "dn: ou=write, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: write\n";

// Starts two servers for the whole run. `main` is shared and keeps what the tests write, so each
// writing test uses names of its own. `limited` is there for the size limit.
struct Servers : ::testing::Environment {
    std::unique_ptr<qvtest::SlapdServer> main, limited;
    void SetUp() override {
        std::string why;
        qvtest::SlapdOptions o;
        o.database("o=QuorvaneRoot").ldif(kBase);
        main.reset(new qvtest::SlapdServer(o));
        ASSERT_TRUE(main->start(&why)) << why;

        std::string ldif = "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
                           "dn: ou=big, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: big\n";
        // With ou=big itself the subtree has nine entries, more than the limit of five set below,
        // so a search over it is cut short.
        for (int i = 0; i < 8; ++i)
            ldif += "\ndn: cn=c" + std::to_string(i) + ", ou=big, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: c" +
                    std::to_string(i) + "\n";
        qvtest::SlapdOptions l;
        l.database("o=QuorvaneRoot").ldif(ldif);
        l.sizeLimit = 5;
        limited.reset(new qvtest::SlapdServer(l));
        ASSERT_TRUE(limited->start(&why)) << why;
    }
    void TearDown() override {
        main.reset();
        limited.reset();
    }
};

// googletest deletes the environment after the run. The unnamed namespace keeps this `Servers` and
// `env` apart from those of the connection tests when both are linked into one program.
Servers* env = static_cast<Servers*>(::testing::AddGlobalTestEnvironment(new Servers));

// Gives each test a new connection, bound with the server's root DN and password so that writes
// are allowed. The servers behind it are shared, so changes to entries outlast the test.
class EntryTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use ldap_ without
    // checking it.
    void SetUp() override { ASSERT_EQ(0, connect(*env->main, ldap_)); }
    static int connect(qvtest::SlapdServer& s, std::unique_ptr<Ldap>& out) {
        LdapError err;
        // `out` is set even when the bind fails; the returned code alone tells whether the
        // connection can be used.
        out.reset(new Ldap(err, s.url("o=QuorvaneRoot").c_str(), s.rootDN().c_str(), s.rootPassword().c_str()));
        return err.code();
    }
    // The values of `attr` at `dn` as the server has them now.
    std::vector<std::string> serverValues(const char* dn, const char* attr) {
        // Reads through an entry of its own, so the cursor and attribute set of the entry under
        // test are not disturbed.
        LdapEntry e(ldap_.get());
        std::vector<std::string> out;
        // A marker value keeps a missing entry apart from an entry without the attribute, which
        // gives an empty list.
        if (e.retrieve(dn).code() != 0)
            return {"<missing>"};
        char** v = e.getAttributes(attr);
        // An absent attribute gives a null array, hence the check of `p` before it is read. The
        // values are copied because the array is freed just below.
        for (char** p = v; p && *p; ++p)
            out.push_back(*p);
        LdapEntry::freeAttributes(v);
        return out;
    }
    // Gives the names in the set's own order; an entry that was never read has a null array and
    // gives an empty list.
    static std::vector<std::string> attributeNames(const LdapEntry& e) {
        char** names = e.getAttributeNames();
        std::vector<std::string> out;
        for (char** p = names; p && *p; ++p)
            out.push_back(*p);
        LdapEntry::freeAttributeNames(names);
        return out;
    }
    // A fresh entry below ou=write from LDIF lines after its dn.
    void make(const std::string& dn, const std::string& body) {
        // `body` must end in a newline to form a complete LDIF record. A failed ASSERT leaves only
        // this helper, not the test; a caller that must stop wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        std::string out;
        ASSERT_EQ(0, env->main->apply("dn: " + dn + "\n" + body, &out)) << out;
    }
    std::unique_ptr<Ldap> ldap_;
};

using Strings = std::vector<std::string>;

// After a search that finds nothing, numEntries() is 0 but the DN and attributes of the earlier
// entry remain. Callers must go by the code, since the old data still looks valid.
TEST_F(EntryTest, RetrieveFindsNothingAs153AndKeepsTheOldEntry) {
    LdapEntry e(ldap_.get());
    ASSERT_EQ(0, e.retrieve("cn=first, ou=read, o=QuorvaneRoot").code());
    EXPECT_STREQ("cn=first,ou=read,o=QuorvaneRoot", e.entryDN());
    EXPECT_EQ(1, e.numEntries());

    // The scopes are LDAP's own: 0 for the base entry, 1 for one level below it, 2 for the whole
    // subtree. A missing base and a filter without a match are both reported as 153.
    struct Case {
        const char* filter;
        int scope;
        const char* base;
    } cases[] = {
        {"(objectclass=*)", 0, "cn=missing, ou=read, o=QuorvaneRoot"},
        {"(objectclass=*)", 1, "cn=first, ou=read, o=QuorvaneRoot"},  // one level below a leaf
        {"(cn=nobody)", 2, "o=QuorvaneRoot"},
        {"(objectclass=*)", 2, "o=Elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        LdapError r = e.retrieve(c.filter, c.scope, c.base);
        EXPECT_EQ(153, r.code());
        EXPECT_EQ(0, e.numEntries());
        EXPECT_STREQ("cn=first,ou=read,o=QuorvaneRoot", e.entryDN());
        char* cn = e.getAttribute("cn");
        EXPECT_STREQ("first", cn);
        free(cn);
    }
    // A malformed filter is kept apart from an empty result: 87, not 153.
    EXPECT_EQ(87, e.retrieve("(cn=unbalanced", 2, "o=QuorvaneRoot").code()) << "a bad filter, as the library says";
}

// retrieve already stands on the first entry, so a result of three allows two successful calls of
// next() and the third gives 153. At the end the cursor does not move.
TEST_F(EntryTest, NextWalksTheResult) {
    LdapEntry one(ldap_.get());
    ASSERT_EQ(0, one.retrieve("cn=first, ou=read, o=QuorvaneRoot").code());
    EXPECT_EQ(153, one.next().code());

    LdapEntry three(ldap_.get());
    ASSERT_EQ(0, three.retrieve("(|(cn=first)(cn=second)(cn=third))", 1, "ou=read, o=QuorvaneRoot").code());
    ASSERT_EQ(3, three.numEntries());
    Strings seen;
    char* d = three.getAttribute("description");
    // push_back copies the text into a std::string, so `d` can be freed right after.
    seen.push_back(d);
    free(d);
    EXPECT_EQ(0, three.next().code());
    d = three.getAttribute("description");
    seen.push_back(d);
    free(d);
    EXPECT_EQ(0, three.next().code());
    d = three.getAttribute("description");
    seen.push_back(d);
    free(d);
    // Copied into a string because the pointer belongs to the entry, and next() may change what it
    // points to.
    std::string last = three.entryDN();
    EXPECT_EQ(153, three.next().code());
    EXPECT_EQ(last, three.entryDN()) << "the cursor stays on the third entry";
    d = three.getAttribute("description");
    EXPECT_EQ(seen.back(), d) << "the attributes stay those of the third entry";
    free(d);
    std::sort(seen.begin(), seen.end());  // the server chooses the order
    EXPECT_EQ((Strings{"one", "three", "two"}), seen);

    LdapEntry empty(ldap_.get());
    // next() without an earlier retrieve is the same case as the end of a result.
    EXPECT_EQ(153, empty.next().code());
}

// Attribute names and the values given to checkAttribute are compared without regard to case.
// getAttribute returns the first value in server order, and a missing or null name gives null.
TEST_F(EntryTest, AttributeSetReadsInServerOrder) {
    LdapEntry e(ldap_.get());
    ASSERT_EQ(0, e.retrieve("cn=first, ou=read, o=QuorvaneRoot").code());
    char* cn = e.getAttribute("CN");
    EXPECT_STREQ("first", cn);
    free(cn);
    char** all = e.getAttributes("cn");
    ASSERT_NE(nullptr, all);
    EXPECT_STREQ("first", all[0]);
    EXPECT_STREQ("another name", all[1]);
    EXPECT_EQ(nullptr, all[2]);
    LdapEntry::freeAttributes(all);
    EXPECT_TRUE(e.checkAttribute("cn", "ANOTHER NAME"));
    EXPECT_FALSE(e.checkAttribute("cn", "third"));
    EXPECT_EQ(nullptr, e.getAttributes("nosuch"));
    EXPECT_EQ(nullptr, e.getAttribute(nullptr));

    EXPECT_EQ((Strings{"objectClass", "cn", "description"}), attributeNames(e));

    LdapEntry fresh(ldap_.get());
    EXPECT_EQ(nullptr, fresh.getAttributeNames());
    EXPECT_EQ(nullptr, fresh.entryDN());

    // Offers 600 values to a set that keeps 500 for a name; the rest are dropped without an error.
    std::vector<std::string> many;
    std::vector<char*> ptrs;
    for (int i = 0; i < 600; ++i)
        many.push_back("v" + std::to_string(i));
    // The pointers are taken only once `many` is complete. A push_back that makes the vector grow
    // moves its strings, and short strings may hold their characters inside the object, so earlier
    // pointers would dangle.
    for (std::string& s : many)
        ptrs.push_back(&s[0]);
    ptrs.push_back(nullptr);
    fresh.addAttributes("member", ptrs.data());
    EXPECT_EQ(500, fresh.attributes().numListItems("member"));

    qvtest::ScratchDir dir("qv-entry");
    std::string file = dir / "entry.inf";
    e.printEntry(file.c_str());
    EXPECT_NE(std::string::npos, qvtest::readFile(file).find("another name"));
}

// Values that the server holds apart (userPassword compares octets) but
// that fold to one another keep the first, in server order, also when the
// entry is too large to be read in one piece and a twin comes much later.
TEST_F(EntryTest, LargeEntryKeepsOrderFirstMatchAndFolding) {
    // userPassword is the attribute used because the server keeps "Same" and "SAME" as two values,
    // which leaves the folding to the entry's own set.
    const char* dn = "cn=folding, ou=write, o=QuorvaneRoot";
    std::string big(70000, 'x');
    Strings want = {"Same"};
    std::string body = "objectClass: qvTestObject\ncn: folding\nuserPassword: Same\nuserPassword: SAME\n";
    // These 3000 values must come back complete, so the limit of 500 seen with addAttributes does
    // not apply to reading from the server.
    for (int i = 0; i < 3000; ++i) {
        std::string v = "value " + std::to_string(i) + " of a long list of passwords";
        body += "userPassword: " + v + "\n";
        want.push_back(v);
    }
    body += "userPassword: same\nuserPassword: " + big + "\nuserPassword: " + std::string(70000, 'X') + "\n";
    // The 70000 capital X fold into the value in small letters before them, and "same" into the
    // very first value, so only `big` is added here.
    want.push_back(big);
    // a zero byte ends a value: "zero" and "ZERO" then fold together
    body += "userPassword:: emVybwBieXRl\nuserPassword:: WkVSTwBvdGhlcg==\n";
    // The two values written with a double colon, LDIF's mark for base64, count as one here, and
    // the first spelling stays.
    want.push_back("zero");
    ASSERT_NO_FATAL_FAILURE(make(dn, body));

    LdapEntry e(ldap_.get());
    ASSERT_EQ(0, e.retrieve(dn).code());
    // Comparing whole lists checks order, folding and completeness at once: 1 + 3000 + 1 + 1 =
    // 3003 values. The attribute name in capitals must find them too.
    EXPECT_EQ(want, serverValues(dn, "USERPASSWORD"));
    EXPECT_TRUE(e.checkAttribute("userPassword", "SAME"));
    EXPECT_STREQ("cn=folding,ou=write,o=QuorvaneRoot", e.entryDN());
    // However many pieces were needed to read it, this is still one entry, so next() finds no
    // other.
    EXPECT_EQ(153, e.next().code());
    EXPECT_EQ((Strings{"objectClass", "cn", "userPassword"}), attributeNames(e));
}

// When exists() finds the entry it changes the DN but not the attributes. Afterwards the entry
// holds the DN of cn=second with the attributes of cn=first, so a caller who wants the data must
// call retrieve.
TEST_F(EntryTest, ExistsSetsTheDnOnlyWhenFound) {
    LdapEntry e(ldap_.get());
    ASSERT_EQ(0, e.retrieve("cn=first, ou=read, o=QuorvaneRoot").code());
    EXPECT_FALSE(e.exists("cn=missing, ou=read, o=QuorvaneRoot"));
    EXPECT_STREQ("cn=first,ou=read,o=QuorvaneRoot", e.entryDN());
    EXPECT_TRUE(e.exists("cn=second, ou=read, o=QuorvaneRoot"));
    EXPECT_STREQ("cn=second,ou=read,o=QuorvaneRoot", e.entryDN());
    char* d = e.getAttribute("description");
    EXPECT_STREQ("one", d) << "the attribute set is left alone";
    free(d);
}

TEST_F(EntryTest, FilterValuesMatchOnlyThemselves) {
    // The length is passed separately so that a value may contain a zero byte. The special
    // characters become a backslash and two hex digits, as LDAP filters require: in a*(b)\c the
    // star turns into \2a, the brackets into \28 and \29, the backslash into \5c. The two UTF-8
    // bytes pass unchanged.
    struct Case {
        const char* in;
        size_t len;
        const char* out;
    } cases[] = {{"plain", 5, "plain"},
                 {"a*(b)\\c", 7, "a\\2a\\28b\\29\\5cc"},
                 {"nul\0x", 5, "nul\\00x"},
                 {"", 0, ""},
                 {"\xc3\xa9", 2, "\xc3\xa9"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.out, ldapEscapeFilterValue(c.in, c.len));
    // Unescaped, (uid=*) would ask for every entry that has a uid.
    EXPECT_EQ("(uid=\\2a)", ldapEqualityFilter("uid", "*"));

    LdapEntry e(ldap_.get());
    ASSERT_EQ(0, e.retrieve(ldapEqualityFilter("description", "a*(b)\\c").c_str(), 2, "o=QuorvaneRoot").code());
    // Exactly one match shows that the star was taken literally; cn=a-plain would otherwise be the
    // second.
    EXPECT_EQ(1, e.numEntries());
    EXPECT_STREQ("cn=odd,ou=read,o=QuorvaneRoot", e.entryDN());
}

TEST_F(EntryTest, InsertAddsTopOnceAndRecordsTheDn) {
    LdapEntry e(ldap_.get());
    // An empty attribute set is refused with 148.
    EXPECT_EQ(148, e.insert("cn=empty, ou=write, o=QuorvaneRoot").code());
    // top is already in the set here, so insert must not add it again; `noTop` below covers the
    // case where it is missing.
    e.addAttribute("objectclass", "top");
    e.addAttribute("objectclass", "qvTestObject");
    e.addAttribute("cn", "ins");
    e.addAttribute("description", "d1");
    LdapError r = e.insert("cn=ins, ou=write, o=QuorvaneRoot");
    ASSERT_EQ(0, r.code()) << r.message();
    EXPECT_EQ('.', r.message()[std::strlen(r.message()) - 1]);
    // The DN is recorded as the caller wrote it, with its blanks, whereas retrieve records the
    // server's spelling.
    EXPECT_STREQ("cn=ins, ou=write, o=QuorvaneRoot", e.entryDN());
    EXPECT_EQ(1, e.numEntries());
    EXPECT_EQ((Strings{"top", "qvTestObject"}), serverValues("cn=ins, ou=write, o=QuorvaneRoot", "objectClass"));

    LdapEntry noTop(ldap_.get());
    noTop.addAttribute("objectclass", "qvTestObject");
    noTop.addAttribute("cn", "ins2");
    ASSERT_EQ(0, noTop.insert("cn=ins2, ou=write, o=QuorvaneRoot").code());
    EXPECT_TRUE(noTop.checkAttribute("objectclass", "top")) << "the set keeps the added top";

    EXPECT_EQ(68, e.insert("cn=ins, ou=write, o=QuorvaneRoot").code()) << "already exists";
}

// update touches only the attributes named in the set and leaves the others on the server alone,
// unlike replace. The four attributes below take the four different paths, and cn is the one not
// mentioned.
TEST_F(EntryTest, UpdateMergesValues) {
    const char* dn = "cn=upd, ou=write, o=QuorvaneRoot";
    make(dn, "objectClass: qvTestObject\ncn: upd\ndescription: abc\nmail: m@x\ntelephoneNumber: 1\n");
    LdapEntry e(ldap_.get());
    EXPECT_EQ(148, e.update(dn).code());
    e.addAttribute("description", "ABC");    // same value in another case: nothing new
    e.addAttribute("sn", "created");         // not on the server: replace creates it
    e.addAttribute("mail", "");              // empty first value: delete
    e.addAttribute("telephoneNumber", "2");  // added to the server's values
    LdapError r = e.update(dn);
    ASSERT_EQ(0, r.code()) << r.message();
    EXPECT_STRNE(".", r.message() + std::strlen(r.message()) - 1) << "assigned from the code";
    // ABC matches the stored abc without regard to case, so the server's spelling stays and no
    // second value appears.
    EXPECT_EQ((Strings{"abc"}), serverValues(dn, "description"));
    EXPECT_EQ((Strings{"created"}), serverValues(dn, "sn"));
    EXPECT_EQ((Strings{}), serverValues(dn, "mail"));
    EXPECT_EQ((Strings{"1", "2"}), serverValues(dn, "telephoneNumber"));
    EXPECT_EQ((Strings{"upd"}), serverValues(dn, "cn")) << "a name the entry does not list stays";
    EXPECT_STREQ(dn, e.entryDN());

    LdapEntry missing(ldap_.get());
    missing.addAttribute("description", "x");
    // A missing entry is reported, not created, and the DN stays unset.
    EXPECT_EQ(153, missing.update("cn=nothere, ou=write, o=QuorvaneRoot").code());
    EXPECT_EQ(nullptr, missing.entryDN());
}

// replace also removes what the set does not name: mail was on the server and not in the set, so
// it goes. The naming attribute is the exception, because an LDAP entry must keep the value used
// in its RDN. "Server Group" is therefore taken from the DN and added to the set.
TEST_F(EntryTest, ReplaceMakesTheEntryHoldTheSet) {
    const char* dn = "cn=Server Group, ou=write, o=QuorvaneRoot";
    make(dn, "objectClass: qvTestObject\ncn: Server Group\ndescription: old\nmail: gone@x\n"
             "passwordExpirationTime: 20300101000000Z\n");
    LdapEntry e(ldap_.get());
    e.addAttribute("objectclass", "qvTestObject");
    e.addAttribute("description", "new");
    e.addAttribute("sn", "added");
    // no cn: the naming value comes from the DN; no mail and no
    // passwordExpirationTime: both go
    LdapError r = e.replace(dn);
    ASSERT_EQ(0, r.code()) << r.message();
    EXPECT_EQ((Strings{"new"}), serverValues(dn, "description"));
    EXPECT_EQ((Strings{"added"}), serverValues(dn, "sn"));
    EXPECT_EQ((Strings{}), serverValues(dn, "mail"));
    EXPECT_EQ((Strings{}), serverValues(dn, "passwordExpirationTime"));
    EXPECT_EQ((Strings{"Server Group"}), serverValues(dn, "cn"));
    EXPECT_TRUE(e.checkAttribute("cn", "Server Group")) << "the set keeps the naming value";
    EXPECT_TRUE(e.checkAttribute("objectclass", "top"));

    // passwordExpirationTime only in the set: written by a replace
    LdapEntry again(ldap_.get());
    again.addAttribute("objectclass", "qvTestObject");
    again.addAttribute("passwordExpirationTime", "20310101000000Z");
    ASSERT_EQ(0, again.replace(dn).code());
    EXPECT_EQ((Strings{"20310101000000Z"}), serverValues(dn, "passwordExpirationTime"));
    // The description written by the first replace is gone because this set does not name it.
    EXPECT_EQ((Strings{}), serverValues(dn, "description"));

    LdapEntry missing(ldap_.get());
    missing.addAttribute("cn", "x");
    EXPECT_EQ(153, missing.replace("cn=x, ou=write, o=QuorvaneRoot").code());
    // `dn` exists, so the 148 comes from the empty set, as with insert and update.
    EXPECT_EQ(148, LdapEntry(ldap_.get()).replace(dn).code());
}

// Only the RDN changes. The new DN is put together from the new RDN and the old parent: "cn=z" and
// ", ou=b, ou=write, o=QuorvaneRoot". A null new RDN gives 144.
TEST_F(EntryTest, RenameGivesTheNewDn) {
    make("ou=b, ou=write, o=QuorvaneRoot", "objectClass: organizationalUnit\nou: b\n");
    make("cn=a, ou=b, ou=write, o=QuorvaneRoot", "objectClass: qvTestObject\ncn: a\n");
    LdapEntry e(ldap_.get());
    EXPECT_EQ(144, e.rename("cn=a, ou=b, ou=write, o=QuorvaneRoot", nullptr).code());
    LdapError r = e.rename("cn=a, ou=b, ou=write, o=QuorvaneRoot", "cn=z");
    ASSERT_EQ(0, r.code()) << r.message();
    EXPECT_STREQ("cn=z, ou=b, ou=write, o=QuorvaneRoot", e.entryDN());
    EXPECT_EQ((Strings{"z"}), serverValues("cn=z, ou=b, ou=write, o=QuorvaneRoot", "cn"))
        << "the old RDN value is removed";
    // The old name no longer exists. rename passes on the server's 32, where retrieve and update
    // report a missing entry as 153.
    EXPECT_EQ(32, e.rename("cn=a, ou=b, ou=write, o=QuorvaneRoot", "cn=y").code());
}

// An LDAP server deletes only entries without children, so cn=x1 and cn=x2 must go before ou=x,
// and ou=x before ou=tree. A single leaf is the smallest case and must leave its parent in place.
TEST_F(EntryTest, DropAllDeletesDeepestFirst) {
    make("ou=tree, ou=write, o=QuorvaneRoot", "objectClass: organizationalUnit\nou: tree\n");
    make("ou=x, ou=tree, ou=write, o=QuorvaneRoot", "objectClass: organizationalUnit\nou: x\n");
    make("cn=x1, ou=x, ou=tree, ou=write, o=QuorvaneRoot", "objectClass: qvTestObject\ncn: x1\n");
    make("cn=x2, ou=x, ou=tree, ou=write, o=QuorvaneRoot", "objectClass: qvTestObject\ncn: x2\n");
    make("cn=y, ou=tree, ou=write, o=QuorvaneRoot", "objectClass: qvTestObject\ncn: y\n");
    make("cn=leaf, ou=write, o=QuorvaneRoot", "objectClass: qvTestObject\ncn: leaf\n");

    LdapEntry e(ldap_.get());
    EXPECT_EQ(0, e.dropAll("cn=leaf, ou=write, o=QuorvaneRoot").code());
    EXPECT_FALSE(e.exists("cn=leaf, ou=write, o=QuorvaneRoot"));
    EXPECT_TRUE(e.exists("ou=write, o=QuorvaneRoot")) << "only the leaf goes";

    EXPECT_EQ(0, e.dropAll("ou=tree, ou=write, o=QuorvaneRoot").code());
    EXPECT_FALSE(e.exists("ou=tree, ou=write, o=QuorvaneRoot"));
    EXPECT_FALSE(e.exists("cn=x1, ou=x, ou=tree, ou=write, o=QuorvaneRoot"));

    // drop and dropAll agree on a missing entry: the server's 32 in both cases.
    EXPECT_EQ(32, e.dropAll("ou=missing, ou=write, o=QuorvaneRoot").code());
    EXPECT_EQ(32, e.drop("ou=missing, ou=write, o=QuorvaneRoot").code());
}

// The search for the subtree stops at five of nine entries and gives 4. dropAll must return that
// code before deleting, since a cut-off list would remove part of the tree and leave the rest.
TEST_F(EntryTest, DropAllOverTheSizeLimitDeletesNothing) {
    std::unique_ptr<Ldap> limited;
    ASSERT_EQ(0, connect(*env->limited, limited));
    LdapEntry e(limited.get());
    EXPECT_EQ(4, e.dropAll("ou=big, o=QuorvaneRoot").code());
    // Each child is checked, because a partial delete could have taken any of them.
    for (int i = 0; i < 8; ++i) {
        std::string dn = "cn=c" + std::to_string(i) + ", ou=big, o=QuorvaneRoot";
        EXPECT_TRUE(e.exists(dn.c_str())) << dn;
    }
}

// Fixes for each operation which form of message it returns. Successful update, replace and rename
// give the form assigned from a code, without a full stop; the other results listed here end in
// one.
TEST_F(EntryTest, MessagesEndInAFullStopUnlessAssignedFromACode) {
    const char* dn = "cn=msg, ou=write, o=QuorvaneRoot";
    auto endsInStop = [](const LdapError& e) {
        size_t n = std::strlen(e.message());
        return n > 0 && e.message()[n - 1] == '.';
    };
    LdapEntry e(ldap_.get());
    e.addAttribute("objectclass", "qvTestObject");
    e.addAttribute("cn", "msg");
    // A second entry does the reading, because a retrieve on `e` would replace the attribute set
    // that the writes below depend on.
    LdapEntry reader(ldap_.get());
    // The operations run while this array is being initialised. C++ evaluates a braced list from
    // left to right, and the order counts: the second insert needs the first (0, then 68), drop
    // needs the name that rename gave, and dropAll finds `dn` gone (32). Moving a row changes the
    // results of others.
    struct Case {
        const char* what;
        LdapError result;
        bool stop;
    } cases[] = {
        {"insert", e.insert(dn), true},
        {"insert again", e.insert(dn), true},
        {"retrieve", reader.retrieve("(objectclass=*)", 1, "ou=read, o=QuorvaneRoot"), true},
        {"next", reader.next(), true},
        {"retrieve nothing", reader.retrieve("cn=none, o=QuorvaneRoot"), true},
        {"update", e.update(dn), false},
        {"update of a missing entry", e.update("cn=none, o=QuorvaneRoot"), true},
        {"replace", e.replace(dn), false},
        {"rename", e.rename(dn, "cn=msg2"), false},
        {"drop", e.drop("cn=msg2, ou=write, o=QuorvaneRoot"), true},
        {"dropAll of a missing entry", e.dropAll(dn), true},
    };
    // The expected codes in the order of the rows above; a row added or moved there needs the same
    // change here.
    int expect[] = {0, 68, 0, 0, 153, 0, 153, 0, 0, 0, 32};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(expect[i], cases[i].result.code());
        EXPECT_EQ(cases[i].stop, endsInStop(cases[i].result)) << cases[i].result.message();
    }
}

TEST_F(EntryTest, NullDnIsRefusedBeforeTheLibrarySeesIt) {
    // libldap asserts on a null DN; a null base of update/replace would
    // otherwise read the root DSE and then send a modify without a DN.
    LdapEntry e(ldap_.get());
    // With a filled set, the 144 below must come from the null DN and not from the check for an
    // empty set, which gives 148.
    e.addAttribute("objectclass", "qvTestObject");
    e.addAttribute("cn", "x");
    EXPECT_EQ(144, e.insert(nullptr).code());
    EXPECT_EQ(144, e.update(nullptr).code());
    EXPECT_EQ(144, e.replace(nullptr).code());
    EXPECT_EQ(144, e.rename(nullptr, "cn=y").code());
    EXPECT_EQ(144, e.drop(nullptr).code());
    EXPECT_EQ(144, e.dropAll(nullptr).code());
    // None of the refused calls may leave a DN behind.
    EXPECT_EQ(nullptr, e.entryDN());
    char* value[] = {const_cast<char*>("x"), nullptr};
    // The inner braces set the first member of the LDAPMod union, the list of C strings. That fits
    // LDAP_MOD_ADD without the LDAP_MOD_BVALUES flag.
    LDAPMod mod = {LDAP_MOD_ADD, const_cast<char*>("description"), {value}};
    LDAPMod* mods[] = {&mod, nullptr};
    // Ldap::modify returns a plain int, and it makes the same check on its own for callers that do
    // not go through LdapEntry.
    EXPECT_EQ(144, ldap_->modify(nullptr, mods));
}

// The refused bind leaves an Ldap object without a handle. LdapEntry operations on it must return
// 151 instead of passing a null handle to the library.
TEST_F(EntryTest, OperationsWithoutAConnectionFailCleanly) {
    LdapError err;
    Ldap closed(err, env->main->url("o=QuorvaneRoot").c_str(), "uid=x, o=QuorvaneRoot", "wrong");
    ASSERT_NE(0, err.code());
    LdapEntry e(&closed);
    // Gives insert something to write, so that its 151 is due to the connection and not to an
    // empty set.
    e.addAttribute("cn", "x");
    EXPECT_EQ(151, e.retrieve("o=QuorvaneRoot").code());
    EXPECT_EQ(151, e.insert("cn=x, o=QuorvaneRoot").code());
    EXPECT_EQ(151, e.drop("cn=x, o=QuorvaneRoot").code());
    // exists() has no error code, so false can also mean that there is no connection.
    EXPECT_FALSE(e.exists("o=QuorvaneRoot"));
    // modify returns the library's own code, 81, which mapLdapError would turn into 151. The null
    // list of changes does not alter the outcome.
    EXPECT_EQ(81, closed.modify("o=QuorvaneRoot", nullptr));

    // change_ldap moves the entry to a working connection
    e.change_ldap(ldap_.get());
    // The same entry object works again after its earlier failures, so they leave no lasting error
    // state.
    EXPECT_EQ(0, e.retrieve("o=QuorvaneRoot").code());
}

}  // namespace
