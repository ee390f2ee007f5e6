/*
 * Builds the options for slapd servers that replicate one suffix, and polls running servers until
 * their contents match. Each builder starts from common(), adds its databases and then their
 * lines. Since configLine() goes to the database added last, the order of the calls is the order
 * of the configuration. waitUntilAgreed() needs nothing from the builders but servers that accept
 * the administrator's bind.
 */
#include "tests/support/SlapdReplication.h"

#include "tests/support/LdapClient.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qvtest {

namespace {

std::string url(int port) { return "ldap://127.0.0.1:" + std::to_string(port) + "/"; }

SlapdOptions common(const ReplicaBase& base, int port) {
    SlapdOptions o;
    o.port = port;
    o.rootDN = base.rootDN;
    o.rootPassword = base.rootPassword;
    o.schemaFiles = base.schemaFiles;
    o.globalLines = {"moduleload syncprov", "moduleload accesslog"};
    for (const std::string& g : base.globalLines)
        o.globalLines.push_back(g);
    return o;
}

// The log database that delta-syncrepl reads; it comes before the database it logs.
void accessLog(SlapdOptions& o, const ReplicaBase& base) {
    o.database("cn=accesslog");
    // Consumers read the log as base.rootDN, and a search limit could cut a long log short for
    // them.
    o.configLine("limits dn.exact=\"" + base.rootDN + "\" size=unlimited time=unlimited");
    o.configLine("overlay syncprov");
    // A log holds changes rather than the current entries, so a present phase over it would tell
    // consumers nothing useful. The reload hint lets a consumer the log can no longer serve fall
    // back to a full refresh.
    o.configLine("syncprov-nopresent TRUE");
    o.configLine("syncprov-reloadhint TRUE");
}

// The 100 keeps rid at three digits: rid 3 becomes 103. The retry value means every second without
// end, so servers may start in any order.
std::string syncrepl(const ReplicaBase& base, int rid, int providerPort, Sync sync) {
    std::string line = "syncrepl rid=" + std::to_string(100 + rid) + " provider=" + url(providerPort) +
                       " bindmethod=simple binddn=\"" + base.rootDN + "\" credentials=" + base.rootPassword +
                       " searchbase=\"" + base.suffix + "\" type=refreshAndPersist retry=\"1 +\" timeout=5";
    // Delta consumers replay the successful writes found in the log; plain ones leave this out and
    // receive whole entries.
    if (sync == Sync::delta)
        line += " logbase=\"cn=accesslog\" logfilter=\"(&(objectClass=auditWriteObject)(reqResult=0))\""
                " syncdata=accesslog";
    return line;
}

// Called with first true before the overlays and false after them; just one of the two calls adds
// the lines.
void ownLines(SlapdOptions& o, const ReplicaBase& base, bool first) {
    if (base.dbLinesFirst == first)
        for (const std::string& l : base.dbLines)
            o.configLine(l);
}

// Stops after the overlays, so the caller must still call ownLines() with false, or dbLines are
// lost when dbLinesFirst is false.
void replicated(SlapdOptions& o, const ReplicaBase& base, const std::string& ldif, bool logs) {
    o.database(base.suffix);
    if (!ldif.empty())
        o.ldif(ldif);
    ownLines(o, base, true);
    o.configLine("overlay syncprov");
    if (logs) {
        o.configLine("overlay accesslog");
        o.configLine("logdb cn=accesslog");
        o.configLine("logops writes");
        o.configLine("logsuccess TRUE");
    }
}

}  // namespace

// self and the members of group must be valid indexes into ports. With self 1 and group {0, 1, 2}
// the server gets serverID 2 and pulls from ports[0] as rid 101 and from ports[2] as rid 103.
SlapdOptions multiProvider(const ReplicaBase& base, size_t self, const std::vector<int>& ports,
                           const std::vector<size_t>& group, const std::string& ldif) {
    SlapdOptions o = common(base, ports[self]);
    // Counting from 1 keeps a provider's own changes apart from ID 000, which waitUntilAgreed()
    // leaves out.
    o.globalLines.insert(o.globalLines.begin(), "serverID " + std::to_string(self + 1));
    accessLog(o, base);
    o.database(base.suffix);
    if (!ldif.empty())
        o.ldif(ldif);
    for (size_t peer : group)
        if (peer != self)
            o.configLine(syncrepl(base, static_cast<int>(peer + 1), ports[peer], Sync::delta));
    // Without this a database with syncrepl lines refuses writes from clients.
    o.configLine("multiprovider on");
    ownLines(o, base, true);
    o.configLine("overlay syncprov");
    o.configLine("overlay accesslog");
    o.configLine("logdb cn=accesslog");
    o.configLine("logops writes");
    o.configLine("logsuccess TRUE");
    ownLines(o, base, false);
    return o;
}

SlapdOptions provider(const ReplicaBase& base, int port, const std::string& ldif) {
    SlapdOptions o = common(base, port);
    accessLog(o, base);
    replicated(o, base, ldif, true);
    ownLines(o, base, false);
    return o;
}

// It has no overlays of its own to order, so dbLinesFirst makes no difference here.
SlapdOptions consumer(const ReplicaBase& base, int port, int providerPort, Sync sync) {
    SlapdOptions o = common(base, port);
    o.database(base.suffix);
    o.configLine(syncrepl(base, 1, providerPort, sync));
    for (const std::string& l : base.dbLines)
        o.configLine(l);
    return o;
}

// Compares one text per server: entry count, contextCSN values and DNs. Attribute values are not
// compared. An empty server list does not count as agreement, and the limit is checked between
// rounds, so a slow round can overrun it.
bool waitUntilAgreed(const std::vector<SlapdServer*>& servers, const ReplicaBase& base, int limitMs, std::string* why) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int agreedInARow = 0;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> states;
        for (SlapdServer* s : servers) {
            LdapClient c(s->url(), base.rootDN, base.rootPassword);
            // slapadd's own stamp (server ID 000) need not travel
            std::vector<std::string> csns = c.values(base.suffix, "contextCSN");
            csns.erase(std::remove_if(csns.begin(), csns.end(),
                                      [](const std::string& v) { return v.find("#000#") != std::string::npos; }),
                       csns.end());
            std::sort(csns.begin(), csns.end());
            std::vector<std::string> dns = c.find(base.suffix, "(objectClass=*)");
            std::sort(dns.begin(), dns.end());
            std::string state = std::to_string(dns.size());
            for (const std::string& v : csns)
                state += " " + v;
            for (const std::string& dn : dns)
                state += "\n  " + dn;
            states.push_back(state);
        }
        bool same = !states.empty() && std::all_of(states.begin(), states.end(),
                                                   [&](const std::string& s) { return s == states.front(); });
        // Keeps just the first line of each state, the count and the CSNs, for the message.
        last.clear();
        for (size_t i = 0; i < states.size(); ++i)
            last += servers[i]->url() + ": " + states[i].substr(0, states[i].find('\n')) + "\n";
        // One differing round starts the count again, so a match seen while changes are still on
        // their way is not enough.
        agreedInARow = same ? agreedInARow + 1 : 0;
        if (agreedInARow >= 2)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (why)
        *why = "the servers did not agree within " + std::to_string(limitMs) + " ms:\n" + last;
    return false;
}

}  // namespace qvtest
