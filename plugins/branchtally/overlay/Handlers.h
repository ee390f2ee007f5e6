// What the overlay does around each client write: the core's begin before the
// backend, its finish in a response callback (before the client's answer),
// and a cleanup callback that releases whatever finish did not.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_HANDLERS_H
#define PLUGINS_BRANCHTALLY_OVERLAY_HANDLERS_H

#include "plugins/branchtally/overlay/SlapdHeaders.h"

namespace branchtally::overlay {

int opAdd(Operation* op, SlapReply* rs);
int opDelete(Operation* op, SlapReply* rs);
int opModify(Operation* op, SlapReply* rs);
int opModrdn(Operation* op, SlapReply* rs);

}  // namespace branchtally::overlay

#endif
