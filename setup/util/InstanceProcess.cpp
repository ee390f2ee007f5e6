/*
 * Decides from /proc whether a process belongs to an instance directory, and only looks: it
 * signals nothing. It first rules out this tool and its callers, then compares the working
 * directory by identity and by path, and last the command line arguments. The first match ends the
 * search. NotInstance for lack of a match needs both the working directory and the command line to
 * have been readable.
 */
#include "setup/util/InstanceProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The whole of a /proc file; false when it cannot be read.
bool readProcFile(const std::string& path, std::string& out) {
    out.clear();
    FILE* f = fopen(path.c_str(), "re");
    if (!f)
        return false;
    char buf[4096];
    // Read until the end, since /proc files report no useful size beforehand.
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// This process and every process above it; false when the chain could not
// be followed up to the top, so that a pid missing from it may still be a
// caller.
bool selfAndAncestors(std::set<long>& out) {
    long p = getpid();
    // The walk ends at parent 0, or at a pid already in the set, so a pid reused during the walk
    // cannot make it loop forever.
    while (p > 0 && out.insert(p).second) {
        std::string stat;
        if (!readProcFile("/proc/" + std::to_string(p) + "/stat", stat))
            return false;
        // "pid (comm) S ppid ...": the state follows the last ")"
        size_t close = stat.rfind(')');
        // The name in parentheses may hold blanks and ")" itself: for "42 (a) b) S 7" the last ")"
        // still leads to parent 7.
        long parent = 0;
        if (close == std::string::npos || sscanf(stat.c_str() + close + 1, " %*c %ld", &parent) != 1)
            return false;
        p = parent;
    }
    return true;
}

// An absolute path with "." and ".." worked out, so that "dir/.." no longer
// looks like a path below dir; empty for a relative one.
std::string lexical(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return std::string();
    std::vector<std::string> parts;
    for (size_t at = 1; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        // ".." at the top stays there: "/a/../../b" becomes "/b". Links are not resolved.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool isAtOrBelow(const std::string& path, const std::string& dir) {
    // An empty dir stands for an unreadable link or a relative path, and must match nothing.
    if (dir.empty())
        return false;
    // The "/" after the prefix keeps "/srv/ab" from counting as below "/srv/a".
    return path == dir ||
           (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

std::string linkText(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink cuts silently, so a full buffer is treated as a failure.
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string unreadable(const std::string& what, int err) {
    return "its " + what + " cannot be read (" + strerror(err) + ")";
}

}  // namespace

ProcessMatch inspectInstanceProcess(long pid, const std::string& instanceDir, int instanceFd, std::string& why) {
    why.clear();
    std::set<long> callers;
    bool allCallers = selfAndAncestors(callers);
    // A pid found here is settled even if the chain broke off; only its absence needs the whole
    // chain.
    if (callers.count(pid)) {
        why = "is this tool or one of its callers";
        return ProcessMatch::NotInstance;
    }
    if (!allCallers) {
        why = "cannot be told apart from this tool's callers (/proc does not show them)";
        return ProcessMatch::CannotTell;
    }
    std::string proc = "/proc/" + std::to_string(pid);
    std::string real = linkText("/proc/self/fd/" + std::to_string(instanceFd));
    std::string named = lexical(instanceDir);
    struct stat cwd, inst;
    bool cwdSeen = stat((proc + "/cwd").c_str(), &cwd) == 0;
    // Saved at once, because the calls below overwrite errno before it is reported.
    int cwdErr = errno;
    // Device and inode identify the directory itself, whatever path led to it; the path comparison
    // after this also catches its subdirectories.
    if (cwdSeen && fstat(instanceFd, &inst) == 0 && cwd.st_dev == inst.st_dev && cwd.st_ino == inst.st_ino)
        return ProcessMatch::Instance;
    if (cwdSeen && isAtOrBelow(linkText(proc + "/cwd"), real))
        return ProcessMatch::Instance;
    std::string args;
    if (!readProcFile(proc + "/cmdline", args)) {
        why = unreadable("command line", errno);
        return ProcessMatch::CannotTell;
    }
    // Arguments are separated by NUL bytes. One that does not start with "/" comes back empty from
    // lexical and matches nothing.
    for (size_t at = 0; at < args.size();) {
        size_t end = args.find('\0', at);
        if (end == std::string::npos)
            end = args.size();
        std::string arg = lexical(args.substr(at, end - at));
        if (isAtOrBelow(arg, named) || isAtOrBelow(arg, real))
            return ProcessMatch::Instance;
        at = end + 1;
    }
    // Judged this late because a matching argument settles the question even without the working
    // directory.
    if (!cwdSeen) {
        why = unreadable("working directory", cwdErr);
        return ProcessMatch::CannotTell;
    }
    why = "does not run from or name " + instanceDir;
    return ProcessMatch::NotInstance;
}
