// Operating-system and hardware description of the local machine.
#ifndef SETUP_UTIL_SYSINFO_H
#define SETUP_UTIL_SYSINFO_H

#include "setup/text/NVPair.h"

// Command numbers of the system-information query, as the target platform
// numbers them; qvSysinfo answers them from this system's equivalents.
enum {
    QV_SI_SYSNAME = 1,
    QV_SI_RELEASE = 3,
    QV_SI_VERSION = 4,
    QV_SI_MACHINE = 5,
    QV_SI_ARCHITECTURE = 6,
    QV_SI_SRPC_DOMAIN = 9,
    QV_SI_PLATFORM = 513
};

// Copies the text for `command` into buf (at most count bytes, always
// terminated when count > 0) and returns the size the whole text needs with
// its terminator, or -1 when the system does not know it.
long qvSysinfo(int command, char* buf, long count);

// Same contract as qvSysinfo; lets SysInfo be built from other answers.
typedef long (*SysinfoQuery)(int command, char* buf, long count);

// Holds exactly two pairs: "osVersion" (system name, release and version) and
// "hardwarePlatform" (machine class, architecture and platform name), each
// joined by single blanks, or "Unknown".
class SysInfo : public NVPair {
public:
    SysInfo();
    explicit SysInfo(SysinfoQuery query);

private:
    void build(SysinfoQuery query);
};

#endif
