#include "setup/util/CharsetForward.h"
#include "setup/util/HostInfo.h"
#include "setup/util/SetupMemory.h"

#include "tests/setup/util/util_heldport.h"
#include "tests/setup/util/util_testdir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using utiltest::take;
using utiltest::TempDir;
using utiltest::writeFile;

// The keyword must begin the line and be followed by a blank, not a tab; its case does not matter,
// but that of the value is kept. One leading dot is dropped and the value ends at the next blank.
// A "search" line is no substitute. A keyword without a value gives an empty string, while no
// usable line gives null.
TEST(UtilHost, DomainFromResolverFile) {
    struct Case {
        const char* content;
        const char* domain;
    };
    const Case cases[] = {
        {"domain example.com\n", "example.com"},
        {"domain .example.com\n", "example.com"},
        {"nameserver 10.0.0.1\nDOMAIN Example.Org  # comment\nsearch x\n", "Example.Org"},
        {"domain\tno-blank.org\ndomain second.org\n", "second.org"},
        {"  domain indented.org\nsearch only.org\n", "(null)"},
        {"domain \n", ""},
        {"", "(null)"},
    };
    TempDir t;
    for (const Case& c : cases) {
        writeFile(t / "resolv.conf", c.content);
        EXPECT_EQ(c.domain, take(setup_detail::domainFromResolverFile((t / "resolv.conf").c_str()))) << c.content;
    }
    EXPECT_EQ("(null)", take(setup_detail::domainFromResolverFile((t / "none").c_str())));
    writeFile(t / "resolv.conf", "domain " + std::string(300, 'd') + "\n");
    // Of the 300 characters, 255 are kept.
    EXPECT_EQ(std::string(255, 'd'), take(setup_detail::domainFromResolverFile((t / "resolv.conf").c_str())));
}

// A host name that already has a dot is taken as complete, and an empty or null domain adds
// nothing, not even the dot.
TEST(UtilHost, QualifyHostName) {
    EXPECT_EQ("h1.example.com", take(setup_detail::qualifyHostName("h1", "example.com")));
    EXPECT_EQ("h1.other.org", take(setup_detail::qualifyHostName("h1.other.org", "example.com")));
    EXPECT_EQ("h1", take(setup_detail::qualifyHostName("h1", "")));
    EXPECT_EQ("h1", take(setup_detail::qualifyHostName("h1", nullptr)));
    // A long name gets all of its domain rather than a cut one.
    std::string host(250, 'h'), domain(100, 'd');
    // The full result has 250 + 1 + 100 = 351 characters, so a 256-byte buffer would not do.
    EXPECT_EQ(host + "." + domain, take(setup_detail::qualifyHostName(host.c_str(), domain.c_str())));
}

// The machine's own answers agree with the pieces they are built from.
TEST(UtilHost, MachineHostNameAndDomain) {
    std::string domain = take(setupGetNetworkDomain());
    EXPECT_NE("(null)", domain);
    EXPECT_TRUE(domain.empty() || domain[0] != '.');
    // Linux reports "(none)" when no domain name is set; it must not be passed on as a domain.
    EXPECT_NE("(none)", domain);

    char host[256] = {0};
    // The last byte is kept out of the call and stays zero, since a truncated host name may come
    // back without a terminator.
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    std::string expected = host;
    if (expected.find('.') == std::string::npos && !domain.empty())
        expected += "." + domain;
    EXPECT_EQ(expected, take(setupGetHostName()));
}

TEST(UtilHost, HeldPortIsNotValid) {
    HeldPort listening(true), bound(false);
    // Port 0 means the socket could not be set up. As 0 is itself invalid, the checks below would
    // pass without proving anything.
    ASSERT_NE(0, listening.port());
    ASSERT_NE(0, bound.port());
    EXPECT_FALSE(setupIsValidNetworkPort(listening.port()));
    // A port that is bound without listening refuses connections, so a check made by connecting
    // would wrongly call it free.
    EXPECT_FALSE(setupIsValidNetworkPort(bound.port()));
    // The value 65536 + 80 would turn into port 80 if it were cut to 16 bits before the range
    // check.
    for (int bad : {0, -1, 65536, 65536 + 80})
        EXPECT_FALSE(setupIsValidNetworkPort(bad)) << bad;
}

TEST(UtilHost, ReleasedPortIsValidAgain) {
    int port;
    {
        // Closes its socket at the end of the block, which frees the port for the check after it.
        HeldPort bound(false);
        port = bound.port();
        ASSERT_NE(0, port);
        ASSERT_FALSE(setupIsValidNetworkPort(port));
    }
    EXPECT_TRUE(setupIsValidNetworkPort(port));
}

TEST(UtilHost, RandomPortIsInRangeAndFree) {
    HeldPort held(true);
    for (int i = 0; i < 20; ++i) {
        int port = setupGetRandomNetworkPort();
        EXPECT_GE(port, 1024);
        EXPECT_LE(port, 65534);
        EXPECT_NE(held.port(), port);
        EXPECT_TRUE(setupIsValidNetworkPort(port));
    }
}

// The search is bounded: with no free port it ends, and a single free port
// is found even when random picks keep missing it.
int onlyFreePort = 0;
// The probes are plain functions, so their state lives in globals; a test that reads this count
// has to reset it first.
int calls = 0;
Bool noneFree(int) {
    ++calls;
    return 0;
}
Bool oneFree(int port) {
    ++calls;
    return port == onlyFreePort;
}

TEST(UtilHost, PortSearchIsBounded) {
    calls = 0;
    EXPECT_EQ(0, setup_detail::findFreePort(noneFree, 1, 50));
    // The 50 random picks are followed by one pass over 1024 to 65534, which is 64511 ports. With
    // none free the search returns 0.
    EXPECT_EQ(50 + 64511, calls);
    // Both ends of the range and a port in between, so a pass that left out its first or last port
    // would be noticed.
    for (int port : {1024, 40000, 65534}) {
        onlyFreePort = port;
        EXPECT_EQ(port, setup_detail::findFreePort(oneFree, 7, 10));
    }
}

TEST(UtilHost, PlatformAndCharsetForwarders) {
    EXPECT_EQ(0, setupIsWindowsNT());
    char ascii[] = "plain", high[] = "caf\xe9";
    EXPECT_EQ(1, setupIsAsciiBuffer(ascii));
    EXPECT_EQ(0, setupIsAsciiBuffer(high));
    // A null text counts as ASCII, though converting one gives null.
    EXPECT_EQ(1, setupIsAsciiBuffer(nullptr));
    EXPECT_EQ("plain", take(setupLocalToUtf8(ascii)));
    EXPECT_EQ("plain", take(setupUTF8ToLocal(ascii)));
    EXPECT_EQ("(null)", take(setupLocalToUtf8(nullptr)));
    // In the C locale the local charset is Latin-1.
    setenv("LC_ALL", "C", 1);
    // Latin-1 e9 becomes two bytes: its top two bits give c3 and its low six bits give a9. LC_ALL
    // stays set for the rest of the process.
    EXPECT_EQ("caf\xc3\xa9", take(setupLocalToUtf8(high)));
    char utf8[] = "caf\xc3\xa9";
    EXPECT_EQ("caf\xe9", take(setupUTF8ToLocal(utf8)));
    // The texts are only read, so literals do as well.
    EXPECT_EQ("caf\xc3\xa9", take(setupLocalToUtf8("caf\xe9")));
    EXPECT_EQ("caf\xe9", take(setupUTF8ToLocal("caf\xc3\xa9")));
    EXPECT_EQ(0, setupIsAsciiBuffer("caf\xe9"));
}

}  // namespace
