// Whose registration a command-line removal deletes, against a real
// configuration directory: neighbours, second registrations, other
// spellings of the same names, notes of earlier runs and reruns. Outcomes
// are read back from the directory and the disk.
#include "RegistrationTopology.h"
#include "RemoverRun.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

using removertest::apply;
using removertest::Directory;
using removertest::groupLdif;
using removertest::hostLdif;
using removertest::isieLdif;
using removertest::linesStartingWith;
using removertest::newPlace;
using removertest::pathExists;
using removertest::Place;
using removertest::Registration;
using removertest::runRemover;
using removertest::sieLdif;

namespace {

// This initialiser runs with the other globals of the file, so the server is requested before a
// test body needs it. The LDIF supplies the suffix entry itself, since LDAP accepts a new entry
// only below a parent that already exists.
qvtest::SlapdEnvironment* config = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions()
        .database("o=QuorvaneRoot")
        .ldif("dn: o=QuorvaneRoot\nobjectClass: top\nobjectClass: organization\no: QuorvaneRoot\n"));

const std::string& kHost = removertest::registeredHost();

// Asks the environment at the moment of the call, so no server reference is taken during static
// initialisation.
qvtest::SlapdServer& server() { return config->server(); }

}  // namespace

// Lets code outside this file reach the server that the unnamed namespace hides, so that both work
// on one directory.
qvtest::SlapdServer& removertest::registrationServer() { return server(); }

// Each case registers its entries, runs the remover once for slapd-a and compares the directory
// with two lists. Together the cases set the limits: an entry that still has another instance
// below it stays, an emptied one goes, and one contradictory registration stops the whole removal.
TEST_F(Registration, NeighboursStayAndEveryOwnRegistrationGoes) {
    struct Case {
        const char* label;
        // builds the registrations; gives the entries that must go and those that must stay
        std::function<void(const Place&, const std::string& root, std::vector<std::string>& gone,
                           std::vector<std::string>& kept)>
            build;
        // A nonzero status also means that the instance directory must still be on disk and that
        // the error output names slapd-a in products 1 and 2. A case that expects failure
        // therefore has to register it in both.
        int status;
        // the first product entry's members afterwards ({} : not checked)
        std::function<std::vector<std::string>(const Place&)> members;
    } cases[] = {
        {"a neighbour in the same product",
         [](const Place& p, const std::string& root, auto& gone, auto& kept) {
             apply(groupLdif(p.group(1), "Server Group") +
                   isieLdif(p.isie(1), root, {p.sie(1, "slapd-a"), p.sie(1, "slapd-b")}) +
                   sieLdif(p.sie(1, "slapd-a"), "slapd-a", kHost, root) +
                   sieLdif(p.sie(1, "slapd-b"), "slapd-b", kHost, root));
             // The configuration entry below the SIE is listed separately because LDAP deletes
             // only entries without children: the remover has to delete it before the SIE can go.
             gone = {p.sie(1, "slapd-a"), "cn=configuration, " + p.sie(1, "slapd-a")};
             kept = {p.sie(1, "slapd-b"), "cn=configuration, " + p.sie(1, "slapd-b"), p.isie(1), p.group(1), p.host};
         },
         0, [](const Place& p) { return std::vector<std::string>{Directory::normalised(p.sie(1, "slapd-b"))}; }},
        {"the last instance takes its product, group and host along",
         [](const Place& p, const std::string& root, auto& gone, auto& kept) {
             apply(groupLdif(p.group(1), "Server Group") + isieLdif(p.isie(1), root, {p.sie(1, "slapd-a")}) +
                   sieLdif(p.sie(1, "slapd-a"), "slapd-a", kHost, root));
             // Each level loses its last child when the one below it goes, so the removal climbs
             // from the SIE to the product, the group and the host. It ends at the domain, which
             // still holds the preferences entry.
             gone = {p.sie(1, "slapd-a"), p.isie(1), p.group(1), p.host};
             kept = {p.domain, "ou=Global Preferences, " + p.domain};
         },
         0, nullptr},
        {"a second registration in another server group",
         [](const Place& p, const std::string& root, auto& gone, auto& kept) {
             // The second product is registered with root + "/", which still counts as the same
             // root, so its slapd-a goes too. The groups end differently: product 1 is left empty
             // and goes with its group, while slapd-c keeps product 2, group 2 and the host.
             apply(groupLdif(p.group(1), "Server Group") + isieLdif(p.isie(1), root, {p.sie(1, "slapd-a")}) +
                   sieLdif(p.sie(1, "slapd-a"), "slapd-a", kHost, root) + groupLdif(p.group(2), "Server Group 2") +
                   isieLdif(p.isie(2), root + "/", {p.sie(2, "slapd-a"), p.sie(2, "slapd-c")}) +
                   sieLdif(p.sie(2, "slapd-a"), "slapd-a", kHost, root + "/") +
                   sieLdif(p.sie(2, "slapd-c"), "slapd-c", kHost, root));
             gone = {p.sie(1, "slapd-a"), p.isie(1), p.group(1), p.sie(2, "slapd-a")};
             kept = {p.isie(2), p.sie(2, "slapd-c"), p.group(2), p.host};
         },
         0, nullptr},
        {"a second registration whose product lies in another root",
         [](const Place& p, const std::string& root, auto& gone, auto& kept) {
             // The second SIE names this host and this root, but the product above it names
             // /elsewhere. That conflict refuses the run as a whole, so even the first
             // registration, consistent in itself, stays. The case comes last because its entries
             // remain in the directory, where a later search for slapd-a would find them.
             apply(groupLdif(p.group(1), "Server Group") + isieLdif(p.isie(1), root, {p.sie(1, "slapd-a")}) +
                   sieLdif(p.sie(1, "slapd-a"), "slapd-a", kHost, root) + groupLdif(p.group(2), "Server Group 2") +
                   isieLdif(p.isie(2), "/elsewhere", {p.sie(2, "slapd-a")}) +
                   sieLdif(p.sie(2, "slapd-a"), "slapd-a", kHost, root));
             gone = {};
             kept = {p.sie(1, "slapd-a"), p.isie(1), p.sie(2, "slapd-a"), p.isie(2), p.group(1), p.group(2)};
         },
         1, nullptr},
    };
    for (const auto& c : cases) {
        Place p = newPlace("n");
        std::vector<std::string> gone, kept;
        c.build(p, sr_.root(), gone, kept);
        // A case that succeeded has deleted this directory, so it is made anew for each run.
        sr_.addInstance("slapd-a");
        auto r = remove("slapd-a", sr_.root());
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.err;
        // A refused run owes its caller the status line just as a successful one does, and exactly
        // once.
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << r.out;
        for (const auto& dn : gone)
            EXPECT_FALSE(dir_.exists(dn)) << c.label << ": " << dn;
        for (const auto& dn : kept)
            EXPECT_TRUE(dir_.exists(dn)) << c.label << ": " << dn;
        // A nullptr in the table becomes an empty std::function, which tests false here. The
        // member list needs its own check because deleting an entry in LDAP does not by itself
        // take its DN out of the uniqueMember values of another entry.
        if (c.members) {
            EXPECT_EQ(dir_.members(p.isie(1)), c.members(p)) << c.label;
        }
        EXPECT_EQ(pathExists(sr_.instance("slapd-a")), c.status != 0) << c.label;
        if (c.status != 0) {  // every registration found is named
            EXPECT_NE(r.err.find(Directory::normalised(p.sie(1, "slapd-a"))), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(Directory::normalised(p.sie(2, "slapd-a"))), std::string::npos) << r.err;
            // A file deep in the instance is checked besides the directory itself: a run that
            // emptied the tree and then gave up would leave the directory but not this file.
            EXPECT_TRUE(pathExists(sr_.instance("slapd-a") + "/db/sub/f")) << c.label;
        }
    }
}

// Extra slashes and "." in the root are forgiven; letter case, blanks, links and short host names
// are not. A near match is not treated as unregistered either: the remover exits with 1, names
// what it found and leaves the files, which may belong to that registration. Once an exact match
// exists, a near match beside it no longer blocks the removal and is left alone.
TEST_F(Registration, OnlyTheExactNamesAreThisInstance) {
    std::string R = sr_.root();
    ASSERT_EQ(symlink(R.c_str(), (sr_.base() + "/link").c_str()), 0);
    // SR and sr are two separate directories on a case-sensitive file system, so the root in
    // another case is a different place here and not a second name for one directory.
    ASSERT_EQ(mkdir((sr_.base() + "/SR").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sr_.base() + "/sr").c_str(), 0755), 0);
    struct Case {
        const char* label;
        std::string regId, regHost, regRoot;  // what is registered
        std::string id, root;                 // what the answer file asks for
        std::string lookalike;                // a second SIE in the product, kept ("" : none)
        bool removed;                         // false: status 1, nothing removed
    } cases[] = {
        {"the root asked with a trailing slash", "slapd-a", kHost, R, "slapd-a", R + "/", "", true},
        {"the root registered with . and slashes", "slapd-a", kHost, R + "/./", "slapd-a", R, "", true},
        {"the identifier in another case", "slapd-a", kHost, R, "SLAPD-A", R, "", false},
        {"the identifier with other blanks", "slapd a", kHost, R, "slapd  a", R, "", false},
        {"the root in another case", "slapd-a", kHost, sr_.base() + "/sr", "slapd-a", sr_.base() + "/SR", "", false},
        {"the root through a link", "slapd-a", kHost, sr_.base() + "/link", "slapd-a", R, "", false},
        {"the host in another case", "slapd-a", "HOST1.example.test", R, "slapd-a", R, "", false},
        {"the host by its short name", "slapd-a", "host1", R, "slapd-a", R, "", false},
        {"the exact one beside one in another case", "slapd-a", kHost, R, "slapd-a", R, "SLAPD-A", true},
    };
    for (const auto& c : cases) {
        Place p = newPlace("s");
        // the directory takes both names for one: the lookalike needs a product of its own
        std::string sie = p.sie(1, c.regId), other = c.lookalike.empty() ? "" : p.sie(2, c.lookalike);
        // The lookalike is registered with the exact host and the same root as the first SIE, so
        // the case of its identifier is the only thing that can keep it from being removed.
        apply(groupLdif(p.group(1), "Server Group") + isieLdif(p.isie(1), c.regRoot, {sie}) +
              sieLdif(sie, c.regId, c.regHost, c.regRoot) +
              (other.empty() ? ""
                             : groupLdif(p.group(2), "Server Group 2") + isieLdif(p.isie(2), c.regRoot, {other}) +
                                   sieLdif(other, c.lookalike, kHost, c.regRoot)));
        // The directory follows the names asked for and not the registered ones, so a run that
        // should refuse has real files it could wrongly delete. The quotes in the shell command
        // below keep both blanks of "slapd  a".
        std::string instance = c.root + "/" + c.id;
        ASSERT_EQ(system(("mkdir -p '" + instance + "/db' && echo x > '" + instance + "/db/f'").c_str()), 0);
        auto r = remove(c.id, c.root);
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << r.out;
        if (c.removed) {
            EXPECT_EQ(r.status, 0) << c.label << "\n" << r.err;
            EXPECT_FALSE(dir_.exists(sie)) << c.label;
            EXPECT_FALSE(pathExists(instance)) << c.label;
        } else {
            EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
            EXPECT_TRUE(dir_.exists(sie)) << c.label;
            EXPECT_TRUE(dir_.exists(p.isie(1))) << c.label;
            EXPECT_TRUE(pathExists(instance + "/db/f")) << c.label;
            // what was found is named
            EXPECT_NE(r.err.find(Directory::normalised(sie)), std::string::npos) << c.label << r.err;
        }
        if (!other.empty()) {
            EXPECT_TRUE(dir_.exists(other)) << c.label;
            EXPECT_EQ(dir_.members(p.isie(2)), std::vector<std::string>{Directory::normalised(other)}) << c.label;
        }
        // Refused runs leave the instance directory behind and several cases share one path, so it
        // is cleared before the next case. In the cleanup of entries that follows,
        // cn=configuration is deleted before its SIE because an entry with children cannot be
        // deleted.
        ASSERT_EQ(system(("rm -rf '" + instance + "'").c_str()), 0);
        // a registration left in place would be found by the next case
        for (const auto& dn : {sie, other})
            if (!dn.empty() && dir_.exists(dn))
                apply("dn: cn=configuration, " + dn + "\nchangetype: delete\n\ndn: " + dn + "\nchangetype: delete\n");
    }
}

// With no registration of slapd-a to find, the note is the one pointer to directory entries. Each
// case gives it a product that fails one condition: the right host, the right root, or a place
// below a host entry. The run must warn once, still succeed, and leave that product and its member
// as they were.
TEST_F(Registration, NoteOfAnotherRegistrationIsIgnored) {
    // The instance is not registered; the note in its directory names a
    // product entry that is not this host's in this server root.
    struct Case {
        const char* label;
        std::string host, root;  // of the product entry the note names
        bool belowHost;          // the product lies below a host entry
    } cases[] = {
        {"another host's product in the same root", "host2.example.test", "", true},
        {"this host's product in another root", kHost, "/elsewhere", true},
        {"a product below no host", kHost, "", false},
    };
    for (const auto& c : cases) {
        Place p = newPlace("note");
        std::string root = c.root.empty() ? sr_.root() : c.root;
        std::string hostDn = "cn=" + c.host + ", " + p.domain;
        std::string group = c.belowHost ? "cn=Server Group, " + hostDn : "cn=Server Group, " + p.domain;
        std::string isie = "cn=Directory Server, " + group, neighbour = "cn=msg-a, " + isie;
        // Only the other host needs an entry of its own. The one for kHost is already part of the
        // place, and adding it a second time would be an error in LDAP.
        apply((c.host == kHost ? "" : hostLdif(hostDn, c.host)) + groupLdif(group, "Server Group") +
              isieLdif(isie, root, {neighbour}) + sieLdif(neighbour, "msg-a", c.host, root));
        sr_.addInstance("slapd-a");
        // The note holds two lines, the DN of the SIE and the DN of its product. This SIE was
        // never added, so only the product could be acted on. The temporary stream closes at the
        // end of the statement, which puts the note on disk before the remover starts.
        std::ofstream(sr_.instance("slapd-a") + "/.removal-pending") << "cn=slapd-a, " << isie << "\n" << isie << "\n";
        auto r = remove("slapd-a", sr_.root());
        EXPECT_EQ(r.status, 0) << c.label << "\n" << r.err;
        EXPECT_EQ(linesStartingWith(r.err, "Warning: the note"), 1) << c.label << "\n" << r.err;
        for (const auto& dn : {isie, neighbour, group, hostDn, p.host})
            EXPECT_TRUE(dir_.exists(dn)) << c.label << ": " << dn;
        EXPECT_EQ(dir_.members(isie), std::vector<std::string>{Directory::normalised(neighbour)}) << c.label;
    }
}

// The rerun starts from a half-changed directory: the SIE that would lead it to a product may
// already be gone, yet the member list, the product and the group above still have to be settled.
TEST_F(Registration, CutShortBesideNeighboursAndRerun) {
    // Killed with SIGKILL after a step, then run again in full: the end state
    // is the one a single run leaves, the neighbours' entries included.
    struct Case {
        const char* at;
        // Says which occurrence of the step ends the run: "sie-removed" with 2 lets the first SIE
        // go and kills the process after the second.
        int count;
        bool second;  // a second registration in another server group
    } cases[] = {
        {"sie-removed", 1, false},
        {"sie-removed", 1, true},   // the first registration gone, the second not yet
        {"isie-removed", 1, true},  // the first product gone, its group not yet
        {"sie-removed", 2, true},   // both SIEs gone, the second one's product not yet released
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.at) + " #" + std::to_string(c.count) + (c.second ? " twice" : "");
        Place p = newPlace("cut");
        std::string R = sr_.root();
        // Product 2 keeps slapd-b in each case, so group 2 and the host have to survive. Only with
        // `second` set does it list slapd-a as well.
        apply(groupLdif(p.group(1), "Server Group") + isieLdif(p.isie(1), R, {p.sie(1, "slapd-a")}) +
              sieLdif(p.sie(1, "slapd-a"), "slapd-a", kHost, R) + groupLdif(p.group(2), "Server Group 2") +
              isieLdif(p.isie(2), R,
                       c.second ? std::vector<std::string>{p.sie(2, "slapd-a"), p.sie(2, "slapd-b")}
                                : std::vector<std::string>{p.sie(2, "slapd-b")}) +
              (c.second ? sieLdif(p.sie(2, "slapd-a"), "slapd-a", kHost, R) : "") +
              sieLdif(p.sie(2, "slapd-b"), "slapd-b", kHost, R));
        // Here slapd-c has to keep product 1 alive. With two registrations product 1 holds slapd-a
        // alone and must disappear together with its group.
        if (!c.second)  // the neighbour shares the first product instead
            apply("dn: " + p.isie(1) + "\nchangetype: modify\nadd: uniqueMember\nuniqueMember: " + p.sie(1, "slapd-c") +
                  "\n\n" + sieLdif(p.sie(1, "slapd-c"), "slapd-c", kHost, R));
        sr_.addInstance("slapd-a");
        std::string file = answers("slapd-a", R);
        removertest::RunOptions cut;
        // The interrupted run uses a separate executable, which gets the step and the count
        // through the environment. The rerun uses the default program and passes neither.
        cut.program = QV_CUT_SHORT_EXE;
        auto first = runRemover({"-f", file}, {{"QV_CUT_AT", c.at}, {"QV_CUT_COUNT", std::to_string(c.count)}}, cut);
        // Death by SIGKILL proves that the step was reached. A first run that finished normally
        // would leave the rerun nothing to complete, and the checks below could pass without
        // testing it.
        ASSERT_EQ(first.signal, SIGKILL) << label << "\n" << first.out << first.err;
        auto again = runRemover({"-f", file}, {});
        EXPECT_EQ(again.status, 0) << label << "\n" << again.err;
        // The whole of standard output is compared, so an extra line about resumed work would fail
        // here.
        EXPECT_EQ(again.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n") << label;
        EXPECT_FALSE(dir_.exists(p.sie(1, "slapd-a"))) << label;
        EXPECT_FALSE(dir_.exists(p.sie(2, "slapd-a"))) << label;
        EXPECT_TRUE(dir_.exists(p.sie(2, "slapd-b"))) << label;
        EXPECT_EQ(dir_.members(p.isie(2)), std::vector<std::string>{Directory::normalised(p.sie(2, "slapd-b"))})
            << label;
        if (c.second) {
            EXPECT_FALSE(dir_.exists(p.isie(1))) << label;
            EXPECT_FALSE(dir_.exists(p.group(1))) << label;
        } else {
            EXPECT_EQ(dir_.members(p.isie(1)), std::vector<std::string>{Directory::normalised(p.sie(1, "slapd-c"))})
                << label;
        }
        EXPECT_TRUE(dir_.exists(p.host)) << label;
        EXPECT_FALSE(pathExists(sr_.instance("slapd-a"))) << label;
    }
}
