// A slapd of the plug-in's real-server tests: the test schema, the server's
// operation counters (to wait until every write's handlers have returned),
// the plug-in's log in a folder of the test, and databases with plug-in lines.
#ifndef TESTS_PLUGINS_BRANCHTALLY_TALLYSERVER_H
#define TESTS_PLUGINS_BRANCHTALLY_TALLYSERVER_H

#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tally {

// slapd counts a write completed only once its handlers have returned: when
// every write begun has completed, no counter change is still on its way.
inline ::testing::AssertionResult writesSettle(Client& m) {
    return qvtest::eventually(
        [&] {
            long begun = 0, completed = 0;
            for (const char* op : {"Add", "Delete", "Modify", "Modrdn"}) {
                std::string dn = std::string("cn=") + op + ",cn=Operations,cn=Monitor";
                long b = m.number(dn, "monitorOpInitiated"), c = m.number(dn, "monitorOpCompleted");
                if (b < 0 || c < 0)
                    return false;
                begun += b;
                completed += c;
            }
            return begun == completed;
        },
        20000, "every write's handlers returning");
}

#ifdef BRANCHTALLY_OVERLAY_PATH
// Built for the overlay: the same tables run through the other adapter, each
// "plug-in line" becoming one overlay instance with the same settings.
inline std::string pluginLine(const std::string& args) {
    std::string lines = "overlay branchtally";
    const char* const keys[][2] = {{"counterAttribute=", "branchtally-counter-attribute "},
                                   {"counterObjectClass=", "branchtally-counter-class "},
                                   {"requiredObjectClass=", "branchtally-counted-class "}};
    for (const auto& k : keys) {
        size_t at = args.find(k[0]);
        if (at == std::string::npos)
            continue;
        at += std::string(k[0]).size();
        lines += std::string("\n") + k[1] + args.substr(at, args.find(' ', at) - at);
    }
    return lines;
}
#else
inline std::string pluginLine(const std::string& args) {
    return std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH + " QVSubtreeEntryCounterPostOp_Init " + args;
}
#endif

class TallyServer {
public:
    TallyServer() : logDir_(scratch_.path()) {
        options.sizeLimit = 100000;
        options.rootDN = "cn=admin,o=tally";  // the plug-in's internal writes need a root DN
        options.globalLines.push_back("pluginlog " + logDir_ + "/plugin.log");
        options.globalLines.push_back("moduleload back_monitor");
        options.globalLines.push_back("database monitor");
#ifdef BRANCHTALLY_OVERLAY_PATH
        options.globalLines.push_back(std::string("moduleload ") + BRANCHTALLY_OVERLAY_PATH);
#endif
        options.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
    }
    ~TallyServer() {
        if (server)
            server->stop();
        scratch_.remove();
    }
    // o=tally with the tests' tree; plug-in lines and other lines follow.
    qvtest::SlapdOptions& tallyDatabase(const std::vector<std::string>& lines, bool syncs = false) {
        options.database("o=tally").ldif(kTree);
        for (auto& l : lines)
            options.configLine(l);
        if (!syncs)
            options.configLine("dbnosync");
        return options;
    }
    bool start(std::string* why) {
        server = std::make_unique<qvtest::SlapdServer>(options);
        return server->start(why);
    }
    std::string pluginLog() const { return qvtest::readFile(logDir_ + "/plugin.log"); }
    std::unique_ptr<Client> admin() const {
        return std::make_unique<Client>(server->url(), server->rootDN(), server->rootPassword());
    }
    ::testing::AssertionResult writesSettle() const;

    qvtest::SlapdOptions options;
    std::unique_ptr<qvtest::SlapdServer> server;

private:
    qvtest::ScratchDir scratch_{"branchtally-log"};
    std::string logDir_;
};

inline ::testing::AssertionResult TallyServer::writesSettle() const { return tally::writesSettle(*admin()); }

// Every entry below base of counterClass holds the recount of countedClass
// below it in attribute (absent counts as 0); *report lists the ones that do not.
inline bool matchesRecount(Client& c, const std::string& base, const std::string& counterClass,
                           const std::string& attribute, const std::string& countedClass, std::string* report) {
    bool all = true;
    report->clear();
    for (auto& dn : c.find(base, "(objectClass=" + counterClass + ")")) {
        std::vector<std::string> v = c.values(dn, attribute);
        long stored = v.empty() ? 0 : std::strtol(v[0].c_str(), nullptr, 10);
        long recount = 0;
        for (auto& d : c.find(dn, "(objectClass=" + countedClass + ")"))
            if (strcasecmp(d.c_str(), dn.c_str()) != 0)
                ++recount;
        if (stored != recount) {
            all = false;
            *report += dn + ": " + std::to_string(stored) + " stored, " + std::to_string(recount) + " found\n";
        }
    }
    return all;
}

}  // namespace tally

#endif
