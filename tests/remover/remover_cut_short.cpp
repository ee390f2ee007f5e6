// instance-remover that signals itself at a chosen point, for the tests that
// rerun a removal cut short there.
//   QV_CUT_AT      sie-removed | isie-removed | parent-removed | stopping | tree
//   QV_CUT_COUNT   at its n-th occurrence (default 1)
//   QV_CUT_SIGNAL  KILL (the default), TERM, HUP or INT
#include "platform/standin.h"
#include "remover/Driver.h"
#include "remover/RemovalSteps.h"
#include "remover/RemoveDirectorySeam.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string cutAt;
int remaining = 1;
int cutSignal = SIGKILL;

void arrive(const char* step) {
    if (cutAt == step && --remaining == 0)
        raise(cutSignal);
}
void onStep(const char* step) { arrive(step); }
void onSignalled() { arrive("stopping"); }
void onListing(const char*) { arrive("tree"); }
}  // namespace

int main(int argc, char** argv) {
    if (const char* at = getenv("QV_CUT_AT"))
        cutAt = at;
    if (const char* n = getenv("QV_CUT_COUNT"))
        remaining = atoi(n);
    if (const char* sig = getenv("QV_CUT_SIGNAL"))
        cutSignal = strcmp(sig, "TERM") == 0 ? SIGTERM : strcmp(sig, "HUP") == 0 ? SIGHUP
                                                       : strcmp(sig, "INT") == 0 ? SIGINT
                                                                                  : SIGKILL;
    setRemovalStepHook(onStep);
    qvadm_set_stop_signalled_hook(onSignalled);
    setRemoveListingHook(onListing);
    return instanceRemoverMain(argc, argv);
}
