// Cost per definition of reading a schema entry with very many attribute
// type definitions, from 1,000 to 100,000, from a scripted server: flat
// per-definition figures mean the read is linear in the entry's size.
#include "setup/ldap/Ldap.h"
#include "setup/schema/LdapSchema.h"
#include "tests/support/LdapPeer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_SchemaDefinitions(benchmark::State& state) {
    const long count = state.range(0);
    qvtest::LdapPeer peer;
    std::vector<std::string> types;
    for (long i = 0; i < count; ++i)
        types.push_back("( 1.2.3." + std::to_string(i) + " NAME 'attr" + std::to_string(i) +
                        "' DESC 'a NAME inside' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'user defined' )");
    peer.addEntry({"cn=schema", {{"attributeTypes", types}}});
    if (!peer.start()) {
        state.SkipWithError("peer did not start");
        return;
    }
    LdapError err;
    Ldap ldap(err, peer.url().c_str());
    if (err.code() != 0) {
        state.SkipWithError("no connection");
        return;
    }
    char at[] = "attributetypes";
    std::string last = "attr" + std::to_string(count - 1);
    for (auto _ : state) {
        LdapSchema schema(&ldap);
        if (schema.retrieve() != 0 || !schema.getValue(at, &last[0])) {
            state.SkipWithError("schema not read whole");
            return;
        }
    }
    state.counters["per_definition"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_SchemaDefinitions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
