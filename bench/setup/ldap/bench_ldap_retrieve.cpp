// Reading a large group (one attribute with 100,000 values) into the
// attribute set, side by side with ldapsearch -LLL printing the same entry
// to /dev/null from the same private server.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/support/SlapdSandbox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const int kMembers = 100000;
const char* kGroup = "cn=big group, o=QuorvaneRoot";
std::unique_ptr<qvtest::SlapdServer> gServer;

std::string groupLdif() {
    std::string ldif = "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
                       "dn: cn=big group, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: big group\n";
    ldif.reserve(static_cast<size_t>(kMembers) * 48);
    for (int i = 0; i < kMembers; ++i)
        ldif += "uniqueMember: uid=member" + std::to_string(i) + ", ou=people, o=QuorvaneRoot\n";
    return ldif;
}

void BM_RetrieveOnOpenConnection(benchmark::State& state) {
    LdapError err;
    Ldap ldap(err, gServer->url("o=QuorvaneRoot").c_str());
    if (err.code() != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    LdapEntry entry(&ldap);
    for (auto _ : state) {
        LdapError r = entry.retrieve(kGroup);
        if (r.code() != 0 || entry.attributes().numListItems("uniqueMember") != kMembers) {
            state.SkipWithError("retrieve failed");
            return;
        }
    }
}
BENCHMARK(BM_RetrieveOnOpenConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same with connecting, binding and reading the version each time, as a
// separate program like ldapsearch must.
void BM_ConnectAndRetrieve(benchmark::State& state) {
    for (auto _ : state) {
        LdapError err;
        Ldap ldap(err, gServer->url("o=QuorvaneRoot").c_str());
        LdapEntry entry(&ldap);
        LdapError r = entry.retrieve(kGroup);
        if (err.code() != 0 || r.code() != 0 || entry.attributes().numListItems("uniqueMember") != kMembers) {
            state.SkipWithError("retrieve failed");
            return;
        }
    }
}
BENCHMARK(BM_ConnectAndRetrieve)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_LdapsearchToDevNull(benchmark::State& state) {
    std::string cmd = "ldapsearch -x -LLL -H '" + gServer->url() + "' -b '" + kGroup + "' -s base > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ldapsearch failed");
            return;
        }
    }
}
BENCHMARK(BM_LdapsearchToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qvtest::SlapdOptions options;
    options.database("o=QuorvaneRoot").ldif(groupLdif());
    gServer.reset(new qvtest::SlapdServer(options));
    std::string why;
    if (!gServer->start(&why)) {
        std::fprintf(stderr, "cannot start slapd: %s\n", why.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    gServer.reset();
    return 0;
}
