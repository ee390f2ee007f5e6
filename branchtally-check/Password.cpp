// Reading the bind password without ever printing it.
#include "branchtally-check/Password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace btcheck {

bool readPasswordFile(const std::string& path, std::string* password, std::string* error) {
    // Opened without blocking, so that a FIFO or a device cannot hold the run
    // before it is seen not to be a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = "cannot read password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = "password file " + path + " is not a regular file";
        return false;
    }
    const std::string tooLarge =
        "password file " + path + " is too large (more than " + std::to_string(kPasswordFileLimit) + " bytes)";
    if (st.st_size > static_cast<off_t>(kPasswordFileLimit)) {
        close(fd);
        *error = tooLarge;
        return false;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kPasswordFileLimit)
            break;  // it grew while being read
    }
    int readErrno = errno;
    close(fd);
    if (n < 0) {
        *error = "cannot read password file " + path + ": " + std::strerror(readErrno);
        return false;
    }
    if (text.size() > kPasswordFileLimit) {
        *error = tooLarge;
        return false;
    }
    *password = std::move(text);
    return true;
}

bool promptPassword(std::string* password, std::string* error) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = "-W needs a terminal to ask for the password on";
        return false;
    }
    termios saved{};
    bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Asked only once echo is off, so that a quick answer is not shown.
    const char prompt[] = "Bind password: ";
    if (write(fd, prompt, sizeof prompt - 1) < 0) {
        // the prompt is a courtesy; reading still works
    }
    std::string text;
    char c;
    ssize_t n;
    while ((n = read(fd, &c, 1)) == 1 && c != '\n' && text.size() < 65536)
        text.push_back(c);
    if (restore)
        tcsetattr(fd, TCSAFLUSH, &saved);
    if (write(fd, "\n", 1) < 0) {
        // as above
    }
    close(fd);
    if (n < 0) {
        *error = "cannot read the password from the terminal";
        return false;
    }
    *password = std::move(text);
    return true;
}

}  // namespace btcheck
