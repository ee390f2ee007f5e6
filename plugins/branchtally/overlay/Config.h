// The overlay's settings, as slapd.conf directives and as cn=config
// attributes of olcBranchtallyConfig, checked against slapd's schema when
// they are set.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_CONFIG_H
#define PLUGINS_BRANCHTALLY_OVERLAY_CONFIG_H

#include "plugins/branchtally/overlay/SlapdHeaders.h"

namespace branchtally::overlay {

extern ConfigTable configTable[];
extern ConfigOCs configClasses[];

}  // namespace branchtally::overlay

#endif
