#ifndef REMOVER_PENDINGREMOVAL_H
#define REMOVER_PENDINGREMOVAL_H

#include <string>
#include <utility>
#include <vector>

// An SIE's DN and the DN of the ISIE that lists it.
using PendingPair = std::pair<std::string, std::string>;

// A note that a command-line removal leaves in the instance directory before
// it deletes the first entry, naming each SIE it is about to remove and the
// ISIE that lists it, one line each, SIE first. The directory goes last, so a run that is cut short leaves the note
// for the next run, which can then finish the entries even when the SIE,
// the one entry it can find by itself, is already gone.
extern const char* const kPendingRemovalFile;

// The DNs of the note in the instance directory at path; false when there is
// none (or it is a link, not a small regular file, or not pairs of lines).
[[nodiscard]] bool readPendingRemoval(const std::string& instanceDir, std::vector<PendingPair>& pairs);

// Writes the note; false, with the reason in *why, when the instance
// directory cannot take it.
[[nodiscard]] bool writePendingRemoval(const std::string& instanceDir, const std::vector<PendingPair>& pairs,
                                       std::string* why);

#endif
