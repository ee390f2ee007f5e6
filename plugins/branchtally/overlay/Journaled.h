// The overlay's in-flight journal: a file beside the database's own files,
// resolved in db_open (after the backend has opened, before slapd serves any
// client) and closed cleanly in db_close. Tools that open the database
// without a server (slapadd, slapmodify) only note that they did.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_JOURNALED_H
#define PLUGINS_BRANCHTALLY_OVERLAY_JOURNALED_H

#include "plugins/branchtally/overlay/OverlayInstance.h"

#include <string>

namespace branchtally::overlay {

// The directory of the database's files (back-mdb only); false with why.
[[nodiscard]] bool databaseDirectory(BackendDB* be, slap_overinst* on, std::string* dir, std::string* why);
// Repairs what the last run left in flight and starts the journal; false
// with the one line that says why the database cannot open.
[[nodiscard]] bool openJournal(BackendDB* be, slap_overinst* on, OverlayInstance& in, std::string* why);
// A clean stop: the next start counts nothing.
void closeJournal(OverlayInstance& in);

}  // namespace branchtally::overlay

#endif
