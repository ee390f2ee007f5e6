// Reading files that a test made or a program under test wrote, and /proc.
#ifndef TESTS_SUPPORT_TESTFILES_H
#define TESTS_SUPPORT_TESTFILES_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The lines of `text` that are not empty, without their line feeds.
inline std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// True while process pid runs: /proc knows it and it is no zombie (an ended
// child not yet reaped, or a daemon's ended process, counts as ended).
inline bool processRuns(int pid) {
    if (pid <= 0)
        return false;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');  // the command name may hold anything
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

}  // namespace qvtest

#endif
