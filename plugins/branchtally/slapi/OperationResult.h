// What the host says of the operation: did it fail, has the client its
// answer; and DN texts normalised by its rules.
#ifndef PLUGINS_BRANCHTALLY_OPERATIONRESULT_H
#define PLUGINS_BRANCHTALLY_OPERATIONRESULT_H

#include "plugins/branchtally/slapi/ServerInterface.h"

namespace branchtally {

// True when the host reports a failed operation in either result item.
// -1 when the operation's result item cannot be read.
[[nodiscard]] int operationFailed(Slapi_PBlock* pb);
// True when the host has answered the client before calling the handler:
// it then holds the operation's result in its own result item.
bool clientAnswered(Slapi_PBlock* pb);
// A normalised copy of a DN (free with std::free), or null. Servers differ in
// whether they normalise the text handed to them in place or return a new
// one; both are handled, and nothing of theirs is kept.
char* normalizedCopy(const char* dn);
// Reads an int item whatever width the host writes; false when unreadable.
[[nodiscard]] bool readIntItem(Slapi_PBlock* pb, int id, int* value);

}  // namespace branchtally

#endif
