#include "remover/RunSignals.h"

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Two copies, one being read by a handler at any time: the state is written
// into the other and then made current, so a handler never sees half a text.
struct StateText {
    std::string answer, plain;
};
StateText states[2];
volatile sig_atomic_t current = 0;

void put(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t w = write(fd, text, length);
        if (w <= 0)
            return;
        text += w;
        length -= static_cast<size_t>(w);
    }
}
void put(int fd, const char* text) { put(fd, text, strlen(text)); }
void put(int fd, const std::string& text) { put(fd, text.data(), text.size()); }

const char* signalName(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "SIGINT";
    }
}

// Only write and _exit: nothing here may take a lock that the run holds.
void endRun(int sig) {
    const StateText& s = states[current];
    put(STDOUT_FILENO, "VRC_ErrInfo: the run was ended by ");
    put(STDOUT_FILENO, signalName(sig));
    put(STDOUT_FILENO, "; ");
    put(STDOUT_FILENO, s.answer);
    put(STDOUT_FILENO, "\nVRC_STATUS: 1\n");
    put(STDERR_FILENO, "Error: the run was ended by ");
    put(STDERR_FILENO, signalName(sig));
    put(STDERR_FILENO, "; ");
    put(STDERR_FILENO, s.plain);
    put(STDERR_FILENO, "\n");
    _exit(1);
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void catchEndingSignals() {
    setRunState("nothing was stopped or removed");
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = endRun;
    // one handler at a time: a second signal must not write a second line
    sa.sa_mask = endingSignals();
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &sa, nullptr);
}

void setRunState(const Said& state) {
    int next = 1 - current;
    states[next].answer = forAnswer(state);
    states[next].plain = state.plain();
    current = next;
}

void holdEndingSignals() {
    sigset_t set = endingSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}
