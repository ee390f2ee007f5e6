#ifndef REMOVER_INSTANCEENTRIES_H
#define REMOVER_INSTANCEENTRIES_H

#include <memory>
#include <string>

class Ldap;
class LdapEntry;

// Removes the instance's server instance entry, the installed-product entry
// that lists it, and the ancestors this leaves empty, up to the
// configuration root. 0 when both searches succeeded, 1 when the connection
// or a search failed. Failures are written to standard error.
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
        Absent,  // no SIE and no note of an earlier run: nothing is registered
        Failed,  // the directory could not be read, or the SIE has no ISIE
    };

    InstanceRegistration();
    ~InstanceRegistration();
    InstanceRegistration(const InstanceRegistration&) = delete;
    InstanceRegistration& operator=(const InstanceRegistration&) = delete;

    // Connects to url (any scheme Ldap takes) and authenticates.
    [[nodiscard]] bool connect(const char* url, const char* user, const char* password);
    // Finds the SIE and its ISIE. pendingSie and pendingIsie come from the
    // note of an earlier run that stopped part-way (empty without one): when
    // the SIE is gone they say what is left to finish.
    [[nodiscard]] Lookup find(const char* identifier, const char* machineName, const char* serverRoot,
                              const std::string& pendingSie, const std::string& pendingIsie);
    // Deletes what find found; true when the SIE and the ISIE are gone.
    [[nodiscard]] bool remove();

    const std::string& sieDN() const { return sieDN_; }
    const std::string& isieDN() const { return isieDN_; }

private:
    enum class Step { None, Sie, Isie, Parents };
    Lookup findPending(const char* identifier, const char* serverRoot, const std::string& pendingSie,
                       const std::string& pendingIsie);
    bool gone(const std::string& dn) const;

    std::unique_ptr<Ldap> ldap_;
    std::unique_ptr<LdapEntry> isie_;
    std::string sieDN_, isieDN_;
    Step step_ = Step::None;
};

#endif
