// The numbers the plug-in logs when a step fails. The numbers are what
// administrators and their scripts have seen in logs: they do not change.
#ifndef PLUGINS_BRANCHTALLY_SLAPI_INTERNALERRORS_H
#define PLUGINS_BRANCHTALLY_SLAPI_INTERNALERRORS_H

namespace branchtally {

// The entry point's failure codes, logged as "Error: %d".
enum InitStep : int {
    kInitVersion = 1,         // handing over the interface version
    kInitDescription = 2,     // handing over the description record
    kInitPostAdd = 3,         // registering the handler after add
    kInitPostModify = 4,      // ... after modify
    kInitPostDelete = 5,      // ... after delete
    kInitPreDelete = 6,       // ... before delete
    kInitPreModify = 7,       // ... before modify
    kInitPreModrdn = 8,       // ... before modrdn
    kInitPostModrdn = 9,      // ... after modrdn
    kInitArgumentCount = 10,  // reading the argument count
    kInitArgumentVector = 11, // reading the argument vector
    kInitState = 12,          // making the instance's state (locks, instance slot, extension)
    kInitPreAdd = 14,         // registering the handler before add
    kInitStartClose = 15,     // registering the start and close functions
};

// Internal errors, logged as "Internal error: %d" by op_error.
enum InternalError : int {
    kErrArgumentCount = 10,         // reading the argument count
    kErrArgumentVector = 11,        // reading the argument vector
    kErrArgumentWithoutEquals = 12, // an argument without "="
    kErrSettingMissing = 13,        // one of the three settings missing
    kErrSearchNoBlock = 20,         // an internal search returned no block
    kErrSearchResultUnreadable = 21,// reading an internal search's result code
    kErrSearchFailed = 22,          // an internal search's result is not 0
    kErrSearchEntriesUnreadable = 23,// reading an internal search's entries
    kErrFilterTooLong = 24,         // a setting too long for a filter
    kErrModifyResultUnreadable = 33,// reading an internal modify's result code
    kErrModifyFailed = 34,          // an internal modify's result is not 0
    kErrOperationResultUnreadable = 50, // reading the operation's result code
    kErrReplicatedUnreadable = 51,  // reading the replicated-operation flag
    kErrTargetUnreadable = 52,      // reading the target DN or the added entry
    kErrEntryBeforeUnreadable = 53, // reading the entry before the operation
    kErrModificationsUnreadable = 61, // reading the modification list
    kErrModifyEntryBeforeUnreadable = 62, // reading the entry before a modify
};

}  // namespace branchtally

#endif
