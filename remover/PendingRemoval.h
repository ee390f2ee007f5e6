#ifndef REMOVER_PENDINGREMOVAL_H
#define REMOVER_PENDINGREMOVAL_H

#include <string>

// A note that a command-line removal leaves in the instance directory before
// it deletes the first entry, naming the SIE and the ISIE it is about to
// remove. The directory goes last, so a run that is cut short leaves the note
// for the next run, which can then finish the entries even when the SIE,
// the one entry it can find by itself, is already gone.
extern const char* const kPendingRemovalFile;

// The DNs of the note in the instance directory at path; false when there is
// none (or it is a link, not a small regular file, or not two lines).
[[nodiscard]] bool readPendingRemoval(const std::string& instanceDir, std::string& sieDN, std::string& isieDN);

// Writes the note; false (with the reason on standard error) when the
// instance directory cannot take it.
[[nodiscard]] bool writePendingRemoval(const std::string& instanceDir, const std::string& sieDN,
                                       const std::string& isieDN);

#endif
