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
// Times a counter write refused because the value changed is read and tried
// again.
#define BT_COUNTER_ATTEMPTS 8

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
QV_EXPORT int postop_modrdn(Slapi_PBlock* pb);
// Before the operation: keep the entry as it is (delete, modify) or the
// number of counted entries of the subtree (modrdn) for the handler after it.
QV_EXPORT int preop_delete(Slapi_PBlock* pb);
QV_EXPORT int preop_modify(Slapi_PBlock* pb);
QV_EXPORT int preop_modrdn(Slapi_PBlock* pb);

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

// What a pre-operation handler kept for the post-operation handler.
struct Capture {
  Slapi_PBlock* search;  // base search that holds `entry`
  Slapi_Entry* entry;    // the target before the operation, or null
  char* dn;              // the target DN before the operation (modrdn)
  int counted;           // counted entries of the moved subtree (modrdn)
};
// Captures are kept by the operation's parameter block, which serves both
// phases of the operation; servers accept no item of ours in the block.
// Hands the capture to the table (false: it could not be kept).
bool keepCapture(Slapi_PBlock* pb, Capture* c);
// The capture of this operation, or null; it stays the table's.
Capture* findCapture(Slapi_PBlock* pb);
// Takes the capture out of the table and releases it; safe to repeat.
void releaseCapture(Slapi_PBlock* pb);
void freeCapture(Capture* c);

// True when the host reports a failed operation in either result item.
// -1 when the Part's own result item cannot be read.
int operationFailed(Slapi_PBlock* pb);
// True when the host has answered the client before calling the handler:
// it then holds the operation's result in its own result item.
bool clientAnswered(Slapi_PBlock* pb);
// A normalised copy of a DN (free with std::free), or null. Servers differ in
// whether they normalise the text handed to them in place or return a new
// one; both are handled, and nothing of theirs is kept.
char* normalizedCopy(const char* dn);
// Reads an int item whatever width the host writes; false when unreadable.
bool readIntItem(Slapi_PBlock* pb, int id, int* value);

// Moves `counted` from the counter entries above oldDN that are not above
// newSuperior to those above (and at) newSuperior that are not above oldDN.
int moveCounters(const char* oldDN, const char* newSuperior, const char* counterAttribute,
                 const char* counterObjectClass, int counted);
}  // namespace branchtally

#endif
