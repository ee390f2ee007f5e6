// Client writes through one or more instances the way an adapter makes them:
// begin on every instance, the backend's change, finish on every instance.
#ifndef TESTS_PLUGINS_BRANCHTALLY_CORE_COREDRIVER_H
#define TESTS_PLUGINS_BRANCHTALLY_CORE_COREDRIVER_H

#include "plugins/branchtally/core/Instance.h"
#include "tests/plugins/branchtally/core/FakeDirectory.h"

#include <functional>
#include <memory>
#include <vector>

namespace faketally {

using branchtally::core::Instance;
using branchtally::core::Kind;
using branchtally::core::Operation;
using branchtally::core::Status;

class CoreDriver {
public:
    CoreDriver(FakeDirectory& dir, std::vector<Instance*> instances) : dir_(dir), instances_(std::move(instances)) {}

    bool add(const std::string& dn, std::set<std::string> classes) {
        return run(Kind::add, dn, "", [&] { return dir_.add(dn, classes); });
    }
    bool remove(const std::string& dn) {
        return run(Kind::remove, dn, "", [&] { return dir_.remove(dn); });
    }
    bool setClasses(const std::string& dn, std::set<std::string> classes) {
        return run(Kind::modify, dn, "", [&] { return dir_.setClasses(dn, classes); });
    }
    bool rename(const std::string& dn, const std::string& newDn) {
        return run(Kind::rename, dn, newDn, [&] { return dir_.rename(dn, newDn); });
    }
    // The backend refuses after the handlers before it ran (another plug-in's
    // refusal): the operations are dropped without finish().
    void refused(Kind kind, const std::string& dn) {
        std::vector<std::unique_ptr<Operation>> ops;
        for (Instance* i : instances_) {
            ops.push_back(std::make_unique<Operation>());
            if (i->begin(*ops.back(), kind, dn) != Status::ok)
                return;
        }
    }
    int failedFinishes = 0;
    // The host writes the counters of adds and modifies in the operation's
    // own transaction (as the overlay does on back-mdb), which always commits
    // here; other writes go through the combiner's rounds.
    bool ownTransaction = false;

    bool run(Kind kind, const std::string& dn, const std::string& newDn, const std::function<bool()>& backend) {
        std::vector<std::unique_ptr<Operation>> ops;
        for (Instance* i : instances_) {
            ops.push_back(std::make_unique<Operation>());
            ops.back()->writesInOwnTransaction(own(kind));
            if (i->begin(*ops.back(), kind, dn, newDn) != Status::ok)
                return false;  // refused: the destructors release
        }
        bool ok = backend();
        for (std::size_t n = 0; n < instances_.size(); ++n) {
            if (instances_[n]->finish(*ops[n], ok) != Status::ok)
                ++failedFinishes;
            if (own(kind) && instances_[n]->settle(*ops[n], true) != Status::ok)
                ++failedFinishes;
        }
        return ok;
    }

private:
    bool own(Kind kind) const { return ownTransaction && (kind == Kind::add || kind == Kind::modify); }
    FakeDirectory& dir_;
    std::vector<Instance*> instances_;
};

}  // namespace faketally

#endif
