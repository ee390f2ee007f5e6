/*
 * Polls the directory until an entry appears or disappears, giving up after a fixed number of
 * checks. Both waits look first and pause afterwards, so a change that is already visible costs no
 * delay. The pause goes through a replaceable function pointer shared by both waits.
 */
#include "setup/topology/EntryWait.h"

#include <unistd.h>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/EntryWaitSeam.h"

namespace {

// With 5 checks and a 5-second pause after each failed one, a wait that gives up has slept 25
// seconds.
const int kChecks = 5;
const unsigned kPauseSeconds = 5;

void realSleep(unsigned seconds) { sleep(seconds); }

// Never null, since setSleeper puts realSleep in place of a null; the waits call it untested.
entry_wait_seam::Sleeper g_sleeper = realSleep;

}  // namespace

entry_wait_seam::Sleeper entry_wait_seam::setSleeper(Sleeper sleeper) {
    Sleeper former = g_sleeper;
    g_sleeper = sleeper != nullptr ? sleeper : realSleep;
    return former;
}

int waitForEntry(Ldap* ldap, const char* dn, const char* attribute, const char* value) {
    if (ldap == nullptr || dn == nullptr)
        return 1;
    const bool wantValue = attribute != nullptr && value != nullptr;
    for (int check = 0; check < kChecks; ++check) {
        // A new object for each check keeps attributes read earlier out of the comparison.
        LdapEntry entry(ldap);
        bool there;
        if (wantValue)
            there = entry.retrieve(dn).code() == 0 && entry.checkAttribute(attribute, value);
        else
            there = entry.exists(dn);
        if (there)
            return 1;
        g_sleeper(kPauseSeconds);
    }
    return 0;
}

int waitForEntryRemoval(Ldap* ldap, const char* dn) {
    if (dn == nullptr || ldap == nullptr)
        return 1;
    for (int check = 0; check < kChecks; ++check) {
        LdapEntry entry(ldap);
        if (!entry.exists(dn))
            return 1;
        g_sleeper(kPauseSeconds);
    }
    return 0;
}
