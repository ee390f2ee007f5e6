#ifndef REMOVER_INSTANCEENTRIES_H
#define REMOVER_INSTANCEENTRIES_H

#include "remover/PendingRemoval.h"

#include <memory>
#include <string>
#include <vector>

class Ldap;
class LdapEntry;

// Removes the instance's registration from the configuration directory:
// each server instance entry that is exactly this instance's, and of the
// installed-product entry that lists it either the whole entry, with the
// ancestors this leaves empty, when nothing else is below it, or else the
// SIE's membership alone. 0 when the registration was found, 1 when the
// connection or a search failed or nothing is registered. Failures are
// written to standard error.
int removeInstanceLDAPEntries(const char* host, const char* port, const char* suffix, const char* user,
                              const char* password, const char* identifier, const char* machineName,
                              const char* serverRoot);

// Deletes the entry isie stands on with everything below it, then each
// ancestor left without children, stopping below the configuration root.
int removeISIEAndParents(LdapEntry& isie);

// The same removal in steps, so that a caller can learn that the directory
// accepts the administrator and holds the registration before anything is
// deleted, and can tell afterwards whether the registration is gone. Every
// failure is written to standard error.
class InstanceRegistration {
public:
    enum class Lookup {
        Found,   // there is something to remove
        Absent,  // no registration and no note of an earlier run: nothing is registered
        Failed,  // the directory could not be read, holds the instance under another
                 // spelling, or an SIE has no ISIE: nothing may be removed
    };

    InstanceRegistration();
    ~InstanceRegistration();
    InstanceRegistration(const InstanceRegistration&) = delete;
    InstanceRegistration& operator=(const InstanceRegistration&) = delete;

    // Connects to url (any scheme Ldap takes) and authenticates; no
    // referral is followed on this connection.
    [[nodiscard]] bool connect(const char* url, const char* user, const char* password);
    // Finds every SIE that is exactly this instance's (identifier, host and
    // server root, the root compared as a path) and the ISIEs that list it.
    // pending comes from the note of an earlier run that stopped part-way:
    // what it names of this host and server root and is left to finish
    // joins the work.
    [[nodiscard]] Lookup find(const char* identifier, const char* machineName, const char* serverRoot,
                              const std::vector<PendingPair>& pending);
    // Deletes what find found; true when all of it is gone.
    [[nodiscard]] bool remove();

    // Each SIE to remove with an ISIE that lists it, for the note.
    const std::vector<PendingPair>& work() const { return work_; }

private:
    Lookup findExact(const std::string& id, const std::string& host, const std::string& root);
    bool findProducts(const std::string& sieDN, const std::string& root);
    int pendingFits(const PendingPair& pair, const std::string& id, const std::string& host,
                    const std::string& root);
    bool sieDone(const std::string& sieDN) const;
    bool isieDone(const std::string& isieDN, const std::string& sieDN) const;

    std::unique_ptr<Ldap> ldap_;
    std::vector<PendingPair> work_;
    std::vector<std::string> present_;  // SIEs of work_ still in the directory
    bool referred_ = false;              // the SIE search returned references
};

#endif
