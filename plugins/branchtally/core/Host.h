// What the counting core needs from the server it runs in. An adapter (the
// SLAPI plug-in, the slapd overlay, a test's fake) implements Host; the core
// decides what counts and when, the host only reads and writes entries.
//
// DNs handed to and from the core are the host's normalised form: two DNs
// name the same entry exactly when their texts are equal byte for byte.
//
// Every Host call may run on many threads at once. The core calls it with its
// own locks held (never a host lock), and never from inside another Host call.
#ifndef PLUGINS_BRANCHTALLY_CORE_HOST_H
#define PLUGINS_BRANCHTALLY_CORE_HOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace branchtally::core {

// The three settings of one instance.
struct Settings {
    std::string counterAttribute;     // holds the count on a counter entry (INTEGER syntax)
    std::string counterObjectClass;   // makes an entry a counter entry
    std::string requiredObjectClass;  // makes an entry count
};

// What the core needs to know of one entry. Read with ManageDsaIT: a
// referral object is an entry like any other.
struct EntryState {
    bool exists = false;
    bool counted = false;         // carries requiredObjectClass
    bool counter = false;         // carries counterObjectClass
    bool holdsCount = false;      // holds a value of counterAttribute
    bool mayHaveChildren = true;  // false only when the host knows the entry is a leaf (saves a subtree count)
};

// A host call's outcome. Codes the core makes itself are listed in Instance.h.
enum class HostResult {
    ok,
    failed,  // the host logged why; the core logs the step that failed
};

// A sum to add to one counter entry's counter attribute.
struct CounterDelta {
    std::string counterDn;
    std::int64_t delta = 0;
};

// Ends a round of operations' deltas and gives its sums (none 0, one per
// counter); deltas that come later go to the next round. Calling it again
// gives the same sums.
using CloseRound = std::function<const std::vector<CounterDelta>&()>;

enum class LogKind {
    routine,  // per-operation notes: written only when the administrator turned them on
    failure,  // always written
};

// Which part of the plug-in speaks: SLAPI hosts map these to the log
// subsystems "Subtree Entry Counter" and "utils".
enum class LogSource {
    handlers,
    utils,
};

class Host {
public:
    virtual ~Host() = default;

    // The entry's state. An entry that does not exist (also a DN above the
    // naming contexts) is ok with exists == false.
    [[nodiscard]] virtual HostResult readState(const Settings& s, const std::string& dn, EntryState* out) = 0;

    // Counted entries strictly below dn (dn itself excluded), with ManageDsaIT.
    [[nodiscard]] virtual HostResult countBelow(const Settings& s, const std::string& dn, std::int64_t* out) = 0;

    // Adds delta to the counter attribute of dn: one Modify-Increment; an
    // absent attribute is seeded with an add of delta, a stored value that is
    // not a number is replaced by delta (it counts as 0). No read first, and
    // no clamp: a counter that had drifted may go below 0. An entry that is
    // gone is ok (nothing left to count). delta is never 0.
    [[nodiscard]] virtual HostResult applyDelta(const Settings& s, const std::string& dn, std::int64_t delta) = 0;

    // applyDelta for every counter a round of operations changed, one result
    // each (results is sized to match close()'s sums). The host calls close()
    // once it is ready to write, so a host that first waits for the
    // database's writer lets more operations join the round meanwhile; a host
    // that can write them all in one transaction should.
    virtual void applyDeltas(const Settings& s, const CloseRound& close, std::vector<HostResult>* results) {
        const std::vector<CounterDelta>& deltas = close();
        results->assign(deltas.size(), HostResult::ok);
        for (std::size_t i = 0; i < deltas.size(); ++i)
            (*results)[i] = applyDelta(s, deltas[i].counterDn, deltas[i].delta);
    }

    // Replaces the counter attribute of dn with value (an entry that has just
    // become a counter entry).
    [[nodiscard]] virtual HostResult setCount(const Settings& s, const std::string& dn, std::int64_t value) = 0;

    // One line for the server's log. The host decides where routine lines go
    // and whether they are written at all.
    virtual void log(LogKind kind, LogSource source, const std::string& line) = 0;
};

}  // namespace branchtally::core

#endif
