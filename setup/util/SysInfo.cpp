/*
 * Describes the local machine by numbered queries and stores the result as two name-value pairs.
 * qvSysinfo fetches a text from uname, a system file or the domain name and hands it to answer,
 * which applies the shared copy-and-size contract. build runs such queries one after another
 * through a function pointer, so a caller can supply other answers in place of qvSysinfo.
 */
#include "setup/util/SysInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const long kQueryBuffer = 512;

// First line of a small text file, without its line end; empty when unreadable.
std::string firstLine(const char* path) {
    std::string line;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return line;
    char buf[kQueryBuffer];
    if (std::fgets(buf, sizeof buf, f) != nullptr)
        line = buf;
    std::fclose(f);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\0'))
        line.pop_back();
    return line;
}

// An empty text counts as unknown, so the callers need no check of their own. The size returned is
// that of the whole text even when the copy is cut: "Linux" with count 4 stores "Lin" and returns
// 6.
long answer(const std::string& text, char* buf, long count) {
    if (text.empty())
        return -1;
    if (buf != nullptr && count > 0) {
        size_t n = text.size() < static_cast<size_t>(count - 1) ? text.size() : static_cast<size_t>(count - 1);
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return static_cast<long>(text.size()) + 1;
}

}  // namespace

long qvSysinfo(int command, char* buf, long count) {
    struct utsname u;
    switch (command) {
    case QV_SI_SYSNAME:
    case QV_SI_RELEASE:
    case QV_SI_VERSION:
    case QV_SI_MACHINE:
        if (uname(&u) != 0)
            return -1;
        if (command == QV_SI_SYSNAME)
            return answer(u.sysname, buf, count);
        if (command == QV_SI_RELEASE)
            return answer(u.release, buf, count);
        if (command == QV_SI_VERSION)
            return answer(u.version, buf, count);
        return answer(u.machine, buf, count);
    case QV_SI_ARCHITECTURE: {
        // The kernel's own name for its instruction set; older kernels lack the
        // file, and then the machine field says the same.
        std::string arch = firstLine("/proc/sys/kernel/arch");
        if (arch.empty() && uname(&u) == 0)
            arch = u.machine;
        return answer(arch, buf, count);
    }
    case QV_SI_PLATFORM: {
        // Firmware's product name on PCs, the device tree's model elsewhere.
        std::string platform = firstLine("/sys/class/dmi/id/product_name");
        if (platform.empty())
            platform = firstLine("/proc/device-tree/model");
        return answer(platform, buf, count);
    }
    case QV_SI_SRPC_DOMAIN: {
        char domain[256] = {0};
        // The last byte is held back and stays zero, so a name that fills the rest is still
        // terminated.
        if (getdomainname(domain, sizeof domain - 1) != 0)
            return -1;
        std::string text = domain;
        // Linux reports an unset domain as "(none)"; clearing it makes answer return -1.
        if (text == "(none)")
            text.clear();
        return answer(text, buf, count);
    }
    default:
        return -1;
    }
}

SysInfo::SysInfo() { build(qvSysinfo); }

SysInfo::SysInfo(SysinfoQuery query) { build(query != nullptr ? query : qvSysinfo); }

void SysInfo::build(SysinfoQuery query) {
    char buf[kQueryBuffer];
    std::string os = "Unknown";
    std::string hw = "Unknown";

    // Release and version are asked for only once the system name is known. The queries share buf,
    // so each text is appended before the next overwrites it: "Linux", "6.1" and "#1" give "Linux
    // 6.1 #1".
    if (query(QV_SI_SYSNAME, buf, sizeof buf) > 0) {
        os = buf;
        if (query(QV_SI_RELEASE, buf, sizeof buf) > 0)
            os.append(" ").append(buf);
        if (query(QV_SI_VERSION, buf, sizeof buf) > 0)
            os.append(" ").append(buf);
    }
    if (query(QV_SI_MACHINE, buf, sizeof buf) > 0) {
        hw = buf;
        if (query(QV_SI_ARCHITECTURE, buf, sizeof buf) > 0)
            hw.append(" ").append(buf);
        if (query(QV_SI_PLATFORM, buf, sizeof buf) > 0)
            hw.append(" ").append(buf);
    }
    set("osVersion", os.c_str());
    set("hardwarePlatform", hw.c_str());
}
