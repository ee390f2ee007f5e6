// The counting core's view of slapd: reads, subtree counts and counter writes
// as internal operations straight to the database's backend, below every
// overlay (so no other overlay sees them, and nothing replicates them).
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_SLAPDHOST_H
#define PLUGINS_BRANCHTALLY_OVERLAY_SLAPDHOST_H

#include "plugins/branchtally/core/Host.h"
#include "plugins/branchtally/overlay/SlapdHeaders.h"

#include <string>
#include <vector>

namespace branchtally::overlay {

// The schema items one instance's settings name, looked up when they were set.
struct Resolved {
    AttributeDescription* counterAttribute = nullptr;
    ObjectClass* counterClass = nullptr;
    ObjectClass* countedClass = nullptr;
};

// The client operation that core calls on this thread serve: the host's
// internal operations are made from it. Set for the length of a core call.
class CurrentOperation {
public:
    CurrentOperation(Operation* op, slap_overinst* on);
    ~CurrentOperation();
    CurrentOperation(const CurrentOperation&) = delete;
    CurrentOperation& operator=(const CurrentOperation&) = delete;

private:
    Operation* savedOp_;
    slap_overinst* savedOn_;
};

class SlapdHost : public core::Host {
public:
    explicit SlapdHost(Resolved schema) : schema_(schema) {}

    [[nodiscard]] core::HostResult readState(const core::Settings& s, const std::string& dn,
                                             core::EntryState* out) override;
    [[nodiscard]] core::HostResult countBelow(const core::Settings& s, const std::string& dn,
                                              std::int64_t* out) override;
    [[nodiscard]] core::HostResult applyDelta(const core::Settings& s, const std::string& dn,
                                              std::int64_t delta) override;
    void applyDeltas(const core::Settings& s, const core::CloseRound& close,
                     std::vector<core::HostResult>* results) override;
    [[nodiscard]] core::HostResult setCount(const core::Settings& s, const std::string& dn,
                                            std::int64_t value) override;
    void log(core::LogKind kind, core::LogSource source, const std::string& line) override;

    // Every counter entry of the database (normalised DNs), for the start's
    // full recount.
    [[nodiscard]] core::HostResult listCounters(const core::Settings& s, std::vector<std::string>* out);

    // The state of an entry slapd holds in memory (an add's entry).
    core::EntryState stateOf(Entry* e) const;
    AttributeDescription* counterAttribute() const { return schema_.counterAttribute; }

private:
    Resolved schema_;
};

}  // namespace branchtally::overlay

#endif
