// Runs the built branchtally-check and keeps its status, stdout and stderr
// apart; shared by the tests that drive it against slapd.
#ifndef TESTS_BRANCHTALLY_CHECK_CHECKRUN_H
#define TESTS_BRANCHTALLY_CHECK_CHECKRUN_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace btchecktest {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool with `args`; stdin is /dev/null.
inline Outcome runCheck(const std::vector<std::string>& args) {
  char outPath[] = "/tmp/btcheck-outXXXXXX";
  char errPath[] = "/tmp/btcheck-errXXXXXX";
  int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
  Outcome r;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    std::vector<char*> argv;
    std::string path = BTCHECK_PATH;
    argv.push_back(&path[0]);
    std::vector<std::string> copy(args);
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  close(outFd);
  close(errFd);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  unlink(outPath);
  unlink(errPath);
  return r;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

}  // namespace btchecktest

#endif
