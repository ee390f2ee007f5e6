// The counting core's host on the SLAPI interface: base and subtree reads
// with ManageDsaIT, counter writes as internal Modify-Increment, and the
// plug-in's log lines.
#ifndef PLUGINS_BRANCHTALLY_SLAPI_SLAPIHOST_H
#define PLUGINS_BRANCHTALLY_SLAPI_SLAPIHOST_H

#include "plugins/branchtally/core/Host.h"
#include "plugins/branchtally/slapi/ServerInterface.h"

#include <atomic>
#include <string>
#include <vector>

namespace branchtally::slapi {

class SlapiHost : public core::Host {
public:
    [[nodiscard]] core::HostResult readState(const core::Settings& s, const std::string& dn,
                                             core::EntryState* out) override;
    [[nodiscard]] core::HostResult countBelow(const core::Settings& s, const std::string& dn,
                                              std::int64_t* out) override;
    [[nodiscard]] core::HostResult applyDelta(const core::Settings& s, const std::string& dn,
                                              std::int64_t delta) override;
    [[nodiscard]] core::HostResult setCount(const core::Settings& s, const std::string& dn,
                                            std::int64_t value) override;
    void log(core::LogKind kind, core::LogSource source, const std::string& line) override;

    // Routine per-operation lines: off unless the plug-in line says verbose=on.
    std::atomic<bool> verbose{false};
    // The counter class and its subclasses (set at start, before any
    // operation): an entry of any of them is a counter entry.
    std::vector<std::string> counterClasses;

    // The state of an entry the server hands over (an add's entry).
    core::EntryState stateOfEntry(const core::Settings& s, Slapi_Entry* entry) const;
};

}  // namespace branchtally::slapi

#endif
