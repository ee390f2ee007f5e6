// The registration that an answer file names, taken out of the
// configuration directory: the one way both the bridge and the driver do it.
#include "remover/UninstallEnv.h"

#include "remover/InstanceEntries.h"
#include "remover/PendingRemoval.h"

#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link to a directory gives false, as does an empty path.
bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Null marks an answer that was not given, as distinct from one given empty. The pointer borrows
// from value, which must outlive its use.
const char* given(bool have, const std::string& value) { return have ? value.c_str() : nullptr; }

AnsweredRegistration removeWith(InstanceRegistration& reg, const UninstallAnswers& a, const std::string& instanceDir,
                                std::vector<std::string>& messages) {
    if (!reg.connect(a.url.c_str(), given(a.haveUser, a.user), given(a.havePassword, a.password)))
        return AnsweredRegistration::Unreachable;
    std::vector<PendingPair> pending;
    // A failed read does not end the run: the lookup still goes ahead with whatever pending holds.
    if (!instanceDir.empty())
        (void)readPendingRemoval(instanceDir, pending);
    switch (reg.find(given(a.haveIdentifier, a.identifier), given(a.haveMachineName, a.machineName),
                     given(a.haveServerRoot, a.serverRoot), pending)) {
    case InstanceRegistration::Lookup::Absent:
        return AnsweredRegistration::NotRegistered;
    case InstanceRegistration::Lookup::Failed:
        return AnsweredRegistration::Kept;
    case InstanceRegistration::Lookup::Found:
        break;
    }
    // written afresh: a note left by an older registration must not outlive it
    std::string why;
    // The note must be written before remove() is called. If writing fails, the outcome is Kept
    // with nothing removed; without a directory the write is skipped and removal goes ahead.
    if (isDirectory(instanceDir) && !writePendingRemoval(instanceDir, reg.work(), &why)) {
        messages.push_back("Error: " + why);
        return AnsweredRegistration::Kept;
    }
    return reg.remove() ? AnsweredRegistration::Removed : AnsweredRegistration::KeptInPart;
}

}  // namespace

AnsweredRegistration removeAnsweredRegistration(const UninstallAnswers& a, const std::string& instanceDir,
                                                std::vector<std::string>& messages) {
    // Declared here rather than in removeWith so that its messages can still be read after any of
    // the early returns there.
    InstanceRegistration reg;
    std::vector<std::string> note;
    AnsweredRegistration outcome = removeWith(reg, a, instanceDir, note);
    messages.insert(messages.end(), reg.messages().begin(), reg.messages().end());
    // Appended after the registration's own messages, so a failed note write is reported last.
    messages.insert(messages.end(), note.begin(), note.end());
    return outcome;
}
