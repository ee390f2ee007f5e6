// The overlay is compiled against the structures of one slapd build; loaded
// into another it would misread them. This is the check made at load.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_VERSIONCHECK_H
#define PLUGINS_BRANCHTALLY_OVERLAY_VERSIONCHECK_H

#include <string>

namespace branchtally::overlay {

// The package version in slapd's version banner ("@(#) $OpenLDAP: slapd
// 2.5.13+dfsg-5 (Feb  8 2023 01:56:12) $..."); empty when there is none.
std::string runningVersion(const char* banner);

// Empty when the running slapd is the one built against; else the one log
// line that says why the overlay refuses to load.
std::string versionMismatch(const std::string& builtFor, const char* banner);

}  // namespace branchtally::overlay

#endif
