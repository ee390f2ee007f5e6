// Base-scope internal searches: filters built from a setting, and the release
// of a search's block.
#ifndef PLUGINS_BRANCHTALLY_COUNTERSEARCH_H
#define PLUGINS_BRANCHTALLY_COUNTERSEARCH_H

#include "plugins/branchtally/slapi/ServerInterface.h"

// Size of the buffers that filters built from a setting are formatted into.
#define BT_FILTER_BUFFER 1024

namespace branchtally {

// True when "objectclass=<class>" fits the filter buffer.
[[nodiscard]] bool classFitsFilter(const char* objectClass);
// Releases an internal operation's block and its search results.
void releaseSearch(Slapi_PBlock* block);

}  // namespace branchtally

#endif
