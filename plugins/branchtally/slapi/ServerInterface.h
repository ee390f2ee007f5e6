// The directory server functions that branchtally calls. The library does not
// link against the server: every name below is resolved from the process that
// loads it. Only the parts relied on are declared; the record types stay opaque.
#ifndef PLUGINS_BRANCHTALLY_SERVERINTERFACE_H
#define PLUGINS_BRANCHTALLY_SERVERINTERFACE_H

#include <lber.h>  // struct berval
#include <ldap.h>  // LDAPMod, LDAPControl, LDAP_MOD_*

extern "C" {

typedef struct slapi_pblock Slapi_PBlock;
typedef struct slapi_entry Slapi_Entry;
typedef struct slapi_attr Slapi_Attr;
typedef struct slapi_value Slapi_Value;
typedef struct slapi_mutex Slapi_Mutex;

// Description record handed over at load: four texts in this order.
typedef struct slapi_plugindesc {
    char* spd_id;
    char* spd_vendor;
    char* spd_version;
    char* spd_description;
} Slapi_PluginDesc;

// Parameter block item ids.
enum {
    SLAPI_PLUGIN_ARGV = 6,
    SLAPI_PLUGIN_ARGC = 7,
    SLAPI_PLUGIN_VERSION = 8,
    SLAPI_PLUGIN_OPRETURN = 9,
    SLAPI_PLUGIN_PRIVATE = 4,
    SLAPI_PLUGIN_DESCRIPTION = 12,
    SLAPI_PLUGIN_INTOP_RESULT = 15,
    SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES = 16,
    SLAPI_TARGET_DN = 50,
    SLAPI_OPERATION = 132,  // the server's operation record: where extensions hang
    SLAPI_ENTRY_PRE_OP = 52,
    SLAPI_ADD_ENTRY = 60,
    SLAPI_MODIFY_MODS = 90,
    SLAPI_MODRDN_NEWRDN = 100,
    SLAPI_MODRDN_DELOLDRDN = 101,
    SLAPI_MODRDN_NEWSUPERIOR = 102,
    SLAPI_IS_REPLICATED_OPERATION = 142,
    SLAPI_PLUGIN_CLOSE_FN = 210,
    SLAPI_PLUGIN_START_FN = 212,
    SLAPI_PLUGIN_PRE_MODIFY_FN = 405,
    SLAPI_PLUGIN_PRE_MODRDN_FN = 406,
    SLAPI_PLUGIN_PRE_ADD_FN = 407,
    SLAPI_PLUGIN_PRE_DELETE_FN = 408,
    SLAPI_PLUGIN_POST_MODIFY_FN = 505,
    SLAPI_PLUGIN_POST_MODRDN_FN = 506,
    SLAPI_PLUGIN_POST_ADD_FN = 507,
    SLAPI_PLUGIN_POST_DELETE_FN = 508,
    // Where some servers keep the operation's real result once the client has
    // been answered, and its text.
    SLAPI_RESULT_CODE = 881,
    SLAPI_RESULT_TEXT = 882,
};

#define SLAPI_PLUGIN_VERSION_01 "01"
#define SLAPI_LOG_FATAL 0
#define SLAPI_LOG_PLUGIN 14
#define SLAPI_EXT_OPERATION "Operation"
// Lets an internal read see referral objects as the entries they are.
#define BT_MANAGEDSAIT_OID "2.16.840.1.113730.3.4.2"
#define SLAPI_TYPE_CMP_BASE 1

// Parameter blocks: 0 on success, anything else on failure.
int slapi_pblock_get(Slapi_PBlock* pb, int id, void* value);
int slapi_pblock_set(Slapi_PBlock* pb, int id, void* value);
void slapi_pblock_destroy(Slapi_PBlock* pb);

// Internal operations return a new block (or null) carrying ids 15 and 16.
Slapi_PBlock* slapi_search_internal(const char* base, int scope, const char* filter, LDAPControl** controls,
                                    char** attrs, int attrsonly);
Slapi_PBlock* slapi_modify_internal(const char* dn, LDAPMod** mods, LDAPControl** controls, int log_change);
void slapi_free_search_results_internal(Slapi_PBlock* pb);

// Entries, attributes and values.
int slapi_entry_attr_find(const Slapi_Entry* e, const char* type, Slapi_Attr** attr);
int slapi_attr_first_value(Slapi_Attr* a, Slapi_Value** v);
int slapi_attr_next_value(Slapi_Attr* a, int hint, Slapi_Value** v);
const struct berval* slapi_value_get_berval(const Slapi_Value* v);
int slapi_attr_type_cmp(const char* t1, const char* t2, int opt);
char* slapi_entry_get_dn(const Slapi_Entry* e);

// DNs: the parent is a new text from the server's allocator, null above the top.
char* slapi_dn_parent(const char* dn);
char* slapi_dn_normalize(char* dn);

// Results and the error log.
void slapi_send_ldap_result(Slapi_PBlock* pb, int err, char* matched, char* text, int nentries, struct berval** urls);
int slapi_log_error(int severity, const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Locks and memory. The interface has no allocator: what the plug-in hands to
// slapi_ch_free comes from the C library's.
Slapi_Mutex* slapi_new_mutex(void);
void slapi_lock_mutex(Slapi_Mutex* mutex);
int slapi_unlock_mutex(Slapi_Mutex* mutex);
void slapi_ch_free(void** ptr);

// Operation extensions: made with each operation, destroyed with it whichever
// handlers ran. Registered before the server makes its first operation.
typedef void* (*slapi_extension_constructor_fnptr)(void* object, void* parent);
typedef void (*slapi_extension_destructor_fnptr)(void* extension, void* object, void* parent);
int slapi_register_object_extension(const char* pluginname, const char* objectname,
                                    slapi_extension_constructor_fnptr constructor,
                                    slapi_extension_destructor_fnptr destructor, int* objecttype, int* extensionhandle);
void* slapi_get_object_extension(int objecttype, void* object, int extensionhandle);
void slapi_set_object_extension(int objecttype, void* object, int extensionhandle, void* extension);

}  // extern "C"

#endif
