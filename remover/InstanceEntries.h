#ifndef REMOVER_INSTANCEENTRIES_H
#define REMOVER_INSTANCEENTRIES_H

#include "remover/PendingRemoval.h"

#include <memory>
#include <string>
#include <vector>

class Ldap;
class LdapEntry;
struct SearchOutcome;

// Writes the lines that a registration step gathered to standard error,
// each as one line, flushed at once: the one place that prints them.
void writeRegistrationMessages(const std::vector<std::string>& lines);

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
// deleted, and can tell afterwards whether the registration is gone. What
// went wrong, and each reference not followed, is kept in messages() for
// the caller to report; nothing here prints.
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
    // Lines for standard error ("Error: ..." or "Warning: ..."), in order.
    const std::vector<std::string>& messages() const { return messages_; }

private:
    enum class HostOf { Ours, Other, None, Unreadable };
    void note(const std::string& line);
    void failed(const std::string& what, int code);
    // searchRegistration, noting each reference that is not followed
    SearchOutcome search(const std::string& base, int scope, const std::string& filter,
                         const std::vector<const char*>& attrs);
    HostOf hostOf(const std::string& dn, const std::string& host);
    Lookup findExact(const std::string& id, const std::string& host, const std::string& root);
    bool findProducts(const std::string& sieDN, const std::string& root);
    int pendingFits(const PendingPair& pair, const std::string& id, const std::string& host, const std::string& root);
    bool sieDone(const std::string& sieDN);
    bool isieDone(const std::string& isieDN, const std::string& sieDN);

    std::unique_ptr<Ldap> ldap_;
    std::vector<PendingPair> work_;
    std::vector<std::string> present_;  // SIEs of work_ still in the directory
    bool referred_ = false;             // the SIE search returned references
    std::vector<std::string> messages_;
};

#endif
