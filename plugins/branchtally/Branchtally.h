// The functions of the subtree entry counter plug-in.
#ifndef PLUGINS_BRANCHTALLY_BRANCHTALLY_H
#define PLUGINS_BRANCHTALLY_BRANCHTALLY_H

#include "plugins/branchtally/ServerInterface.h"

#define QV_EXPORT __attribute__((visibility("default")))

// Log subsystems and the client error text.
#define BT_LOG_HANDLERS "Subtree Entry Counter"
#define BT_LOG_INIT "QVSubtreeEntryCounterPostOp_Init"
#define BT_LOG_UTILS "utils"
#define BT_CLIENT_ERROR "Unable to update counter for specified entries"

// Internal error code of a setting too long for a filter buffer.
#define BT_ERR_FILTER_TOO_LONG 24
// Size of the buffers that filters built from a setting are formatted into.
#define BT_FILTER_BUFFER 1024

extern "C" {

// Registration and arguments.
QV_EXPORT int QVSubtreeEntryCounterPostOp_Init(Slapi_PBlock* pb);
QV_EXPORT int parsePluginArgs(Slapi_PBlock* pb, char** counterAttribute, char** counterObjectClass,
                              char** requiredObjectClass);
QV_EXPORT int op_error(int code);

// Handlers.
QV_EXPORT int postop_add(Slapi_PBlock* pb);
QV_EXPORT int postop_delete(Slapi_PBlock* pb);
QV_EXPORT int postop_modify(Slapi_PBlock* pb);

// Counter maintenance steps.
QV_EXPORT Slapi_PBlock* dnHasObjectClass(const char* dn, const char* objectClass);
QV_EXPORT Slapi_PBlock* readPblockAndEntry(const char* dn, const char* filter, char** attributes);
QV_EXPORT int updateCounterByDN(const char* dn, const char* counterAttribute, int increment);
QV_EXPORT int updateCounter(Slapi_Entry* entry, const char* counterAttribute, int increment);
QV_EXPORT int entryHasObjectClass(Slapi_PBlock* pb, Slapi_Entry* entry, const char* objectClass);
QV_EXPORT Slapi_PBlock* dnHasAttribute(const char* dn, const char* attribute);
QV_EXPORT int setCounter(Slapi_Entry* entry, const char* counterAttribute, int value);

// Locks and the keyed list.
struct cacheNode {
  char* key;
  void* value;
  cacheNode* next;
};
QV_EXPORT int initCounterLock(void);
QV_EXPORT cacheNode* cacheInit(void);
QV_EXPORT cacheNode* cacheAdd(cacheNode* head, char* key, void* value);
QV_EXPORT cacheNode* cacheFind(cacheNode* head, const char* key);
QV_EXPORT char* cacheRemove(cacheNode* head, const char* key);
QV_EXPORT int cacheDelete(cacheNode* head, const char* key);

}  // extern "C"

// Library-wide state and helpers shared between the plug-in's files.
namespace branchtally {
extern Slapi_Mutex* counterLock;
extern Slapi_Mutex* counterDNLock;

// Arguments the entry point received, kept for hosts whose operation blocks
// carry none.
void keepLoadArguments(int argc, char** argv);
bool loadArguments(int* argc, char*** argv);

// True when "objectclass=<class>" fits the filter buffer.
bool classFitsFilter(const char* objectClass);
// Releases an internal operation's block and its search results.
void releaseSearch(Slapi_PBlock* block);
// Value of a counter text: sign and leading blanks accepted, stops at the
// first non-digit, saturates at the 32-bit limits.
int readCounterText(const char* bytes, size_t length);
// Writes the counter text and checks the internal modify's result.
int writeCounter(Slapi_Entry* entry, const char* counterAttribute, int value);
}  // namespace branchtally

#endif
