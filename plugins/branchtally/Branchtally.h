// The exported interface of the subtree entry counter plug-in: what the
// directory server calls, and what a program that loads the library may call
// by name. Besides these functions the server reads two records of the
// library: the description handed over at registration (Registration.cpp) and
// the signature block (Signature.cpp). What the library's files share among
// themselves lives in their own headers.
#ifndef PLUGINS_BRANCHTALLY_BRANCHTALLY_H
#define PLUGINS_BRANCHTALLY_BRANCHTALLY_H

#include "plugins/branchtally/slapi/ServerInterface.h"

#define QV_EXPORT __attribute__((visibility("default")))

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

#endif
