// Kills of the counting core with the journal on, over a fake directory:
// clients write through an Instance; at a moment the seed picks the world
// freezes (no entry write and no counter write gets past its gate), the
// journal file is taken as a kill would leave it, and a start over the
// frozen directory must leave every counter equal to its recount.
#include "plugins/branchtally/core/CounterRepair.h"
#include "plugins/branchtally/core/Instance.h"
#include "tests/plugins/branchtally/core/FakeDirectory.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace branchtally::core;
using faketally::FakeDirectory;

const Settings kSettings{"count", "branch", "tallied"};

// Blocks every writer at its next gate once frozen: a kill at that moment.
class FreezingDirectory : public FakeDirectory {
public:
    HostResult applyDelta(const Settings& s, const std::string& dn, std::int64_t delta) override {
        gate();
        HostResult r = FakeDirectory::applyDelta(s, dn, delta);
        if (--writesBeforeFreeze_ == 0)
            freeze();
        gate();  // the write is done; what follows it is not
        return r;
    }
    HostResult setCount(const Settings& s, const std::string& dn, std::int64_t value) override {
        gate();
        return FakeDirectory::setCount(s, dn, value);
    }
    // The start after the kill runs on a thread of its own that no gate stops.
    static thread_local bool starting;
    void gate() {
        if (starting)
            return;
        std::unique_lock<std::mutex> l(m_);
        thawed_.wait(l, [&] { return !frozen_; });
    }
    void freezeAfterWrites(int n) { writesBeforeFreeze_ = n; }
    void freeze() {
        std::lock_guard<std::mutex> l(m_);
        frozen_ = !over_;
    }
    void thaw() {
        {
            // for good: a count not yet run out must not freeze it again
            std::lock_guard<std::mutex> l(m_);
            frozen_ = false;
            over_ = true;
        }
        thawed_.notify_all();
    }

private:
    std::atomic<int> writesBeforeFreeze_{-1};
    std::mutex m_;
    std::condition_variable thawed_;
    bool frozen_ = false;
    bool over_ = false;  // thawed for good
};

thread_local bool FreezingDirectory::starting = false;

std::vector<std::string> counterEntries(FakeDirectory& dir) {
    std::vector<std::string> out;
    for (const std::string& dn : dir.dns())
        if (auto c = dir.classesOf(dn); c && c->count(kSettings.counterObjectClass))
            out.push_back(dn);
    return out;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<std::string> kHomes = {"ou=t,ou=u,ou=r,o=x", "ou=p,ou=r,o=x", "ou=e,o=x"};

void buildTree(FakeDirectory& dir) {
    dir.add("o=x", {"org"});
    dir.add("ou=r,o=x", {"ou", "branch"});
    dir.add("ou=p,ou=r,o=x", {"ou"});
    dir.add("ou=u,ou=r,o=x", {"ou", "branch"});
    dir.add("ou=t,ou=u,ou=r,o=x", {"ou", "branch"});
    dir.add("ou=e,o=x", {"ou", "branch"});
}

enum class Load { adds, deletes, classChanges, moves, mixed };

// One client: operations of the load through the instance until frozen for good.
void client(FreezingDirectory& dir, Instance& inst, Load load, unsigned seed, int t, const std::atomic<bool>& stop) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return rng() % n; };
    std::vector<std::string> mine;
    std::vector<std::string> branches;
    auto run = [&](Kind kind, const std::string& dn, const std::string& newDn, auto backend) {
        Operation op;
        if (inst.begin(op, kind, dn, newDn) != Status::ok)
            return false;
        dir.gate();
        bool ok = backend();
        (void)inst.finish(op, ok);
        return ok;
    };
    for (int i = 0; !stop; ++i) {
        std::string name = "cn=c" + std::to_string(t) + "n" + std::to_string(i);
        Load step = load == Load::mixed ? static_cast<Load>(pick(4)) : load;
        if (mine.empty() || step == Load::adds || (step == Load::deletes && pick(3) == 0)) {
            std::string dn = name + "," + kHomes[pick(kHomes.size())];
            std::set<std::string> classes = {"person"};
            if (pick(5) != 0)
                classes.insert("tallied");
            if (run(Kind::add, dn, "", [&] { return dir.add(dn, classes); }))
                mine.push_back(dn);
            continue;
        }
        std::size_t k = pick(mine.size());
        if (step == Load::deletes) {
            std::string dn = mine[k];
            mine.erase(mine.begin() + static_cast<long>(k));
            run(Kind::remove, dn, "", [&] { return dir.remove(dn); });
        } else if (step == Load::classChanges) {
            std::set<std::string> classes = {"person"};
            if (pick(2))
                classes.insert("tallied");
            run(Kind::modify, mine[k], "", [&] { return dir.setClasses(mine[k], classes); });
        } else {
            if (branches.empty()) {
                std::string br = "ou=b" + std::to_string(t) + "," + kHomes[0];
                if (!run(Kind::add, br, "", [&] { return dir.add(br, {"ou", "tallied"}); }))
                    continue;
                branches.push_back(br);
                mine.clear();
                for (int e = 0; e < 3; ++e) {
                    std::string dn = "cn=x" + std::to_string(e) + "," + br;
                    run(Kind::add, dn, "", [&] { return dir.add(dn, {"person", "tallied"}); });
                }
                mine.push_back(br);  // keeps the loop off the add path
                continue;
            }
            std::string rdn = branches[0].substr(0, branches[0].find(','));
            std::string to = rdn + "," + kHomes[pick(kHomes.size())];
            if (to != branches[0] && run(Kind::rename, branches[0], to, [&] { return dir.rename(branches[0], to); }))
                branches[0] = to;
        }
    }
}

TEST(JournalKill, EveryKillPointIsRepairedByTheNextStart) {
    const std::vector<std::pair<const char*, Load>> rows = {{"adds", Load::adds},
                                                            {"deletes", Load::deletes},
                                                            {"class changes", Load::classChanges},
                                                            {"moves", Load::moves},
                                                            {"mixed", Load::mixed}};
    for (const auto& row : rows) {
        const char* name = row.first;
        const Load load = row.second;
        for (unsigned seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string(name) + ", seed " + std::to_string(seed));
            qvtest::ScratchDir scratch("journal-kill");
            std::string path = scratch / "j";
            FreezingDirectory dir;
            buildTree(dir);
            CounterRepair repair(dir, kSettings, [&](std::vector<std::string>* c, std::string*) {
                *c = counterEntries(dir);
                return true;
            });
            Journal::Options options;
            options.sync = JournalSync::PageCache;
            options.settleEvery = std::chrono::milliseconds(seed % 2 ? 0 : 5);
            std::unique_ptr<Journal> journal;
            StartReport report;
            FreezingDirectory::starting = true;
            ASSERT_FALSE(startWithJournal(path, options, "", repair, &journal, &report));
            FreezingDirectory::starting = false;
            Instance inst(kSettings, dir);
            inst.useJournal(journal.get());

            std::atomic<bool> stop{false};
            std::vector<std::thread> clients;
            for (int t = 0; t < 4; ++t)
                clients.emplace_back([&, t] { client(dir, inst, load, seed * 13 + t, t, stop); });
            std::mt19937 rng(seed);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 40));
            dir.freezeAfterWrites(1 + static_cast<int>(rng() % 4));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            dir.freeze();
            // After the freeze only journal writes may still happen; the file
            // is taken as it stands.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string left = fileBytes(path);

            // The start after the kill, over what the kill left.
            std::string again = scratch / "j-after-kill";
            std::ofstream(again, std::ios::binary) << left;
            std::unique_ptr<Journal> restarted;
            FreezingDirectory::starting = true;
            ASSERT_FALSE(startWithJournal(again, options, "", repair, &restarted, &report));
            EXPECT_NE(report.kind, JournalResolution::Kind::Everything);
            EXPECT_EQ(dir.drifted(kSettings), std::vector<std::string>{});
            FreezingDirectory::starting = false;

            stop = true;
            dir.thaw();
            for (std::thread& c : clients)
                c.join();
        }
    }
}

}  // namespace
