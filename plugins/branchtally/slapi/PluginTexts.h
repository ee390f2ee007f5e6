// The fixed texts of the plug-in: its log subsystems and the text a client
// receives when its counters could not be updated.
#ifndef PLUGINS_BRANCHTALLY_PLUGINTEXTS_H
#define PLUGINS_BRANCHTALLY_PLUGINTEXTS_H

#define BT_LOG_HANDLERS "Subtree Entry Counter"
#define BT_LOG_INIT "QVSubtreeEntryCounterPostOp_Init"
#define BT_LOG_UTILS "utils"
#define BT_CLIENT_ERROR "Unable to update counter for specified entries"

#endif
