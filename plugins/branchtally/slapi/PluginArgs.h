// The arguments the entry point received, kept for hosts whose operation
// blocks carry none.
#ifndef PLUGINS_BRANCHTALLY_PLUGINARGS_H
#define PLUGINS_BRANCHTALLY_PLUGINARGS_H

namespace branchtally {

// Keeps a copy of the load-time arguments; only the first call keeps any.
void keepLoadArguments(int argc, char** argv);
// The kept copy; false when there is none.
bool loadArguments(int* argc, char*** argv);

}  // namespace branchtally

#endif
