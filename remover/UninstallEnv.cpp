// Command-line mode: the answer file stands in for the administration
// server's request.
#include "remover/UninstallEnv.h"

#include "platform/admin.h"
#include "remover/InstanceEntries.h"
#include "setup/util/InstancePath.h"
#include "remover/QueryText.h"
#include "setup/text/ShownText.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapUrlCheck.h"
#include "setup/text/NVPair.h"
#include "setup/topology/TopologyConstants.h"

#include <ldap.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Room of one environment text ("NAME=value") and of the port text.
constexpr size_t kEnvRoom = 511;
// Longest LDAPPort text accepted. The length is tested before the digits, so a padded port such as
// 0389 still passes.
constexpr size_t kPortRoom = 19;
constexpr int kMaxTimeout = 3600;

// Prints the reason, with both texts passed through shown(), and gives back UNINST_REFUSED, so a
// failed check can end its caller with return refuse(...).
int refuse(const char* answerFile, const std::string& why) {
    fprintf(stderr, "Error: %s in %s; nothing was stopped or removed\n", shown(why).c_str(), shown(answerFile).c_str());
    fflush(stderr);
    return UNINST_REFUSED;
}

// The limit covers the variable's name and the equals sign too: WARBLET_ROOT= takes 13 of the 511
// characters, which leaves 498 for the server root.
bool fits(const std::string& text) { return text.size() <= kEnvRoom; }

std::string tooLong(const char* var) {
    return std::string("the text for ") + var + " is longer than " + std::to_string(kEnvRoom) + " characters";
}

// Decimal digits only, value from lo to hi; -1 otherwise.
long number(const char* text, long lo, long hi) {
    // Null and empty text count as no number. The callers pass a lo of 1, so -1 cannot be mistaken
    // for a value.
    if (!text || !*text)
        return -1;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
        // Tested after each digit, so v cannot overflow however long the text is: with hi 65535 it
        // never passes 655359. "65536" gets to 65536 at its last digit and is refused.
        if (v > hi)
            return -1;
    }
    return v >= lo ? v : -1;
}

// Puts the parts together as one URL, the suffix as its DN. For ldapi the host part alone names
// the server, so the port is dropped.
std::string connectionUrl(const std::string& scheme, const std::string& host, const std::string& port,
                          const std::string& suffix) {
    std::string dn = ldapUrlEscape(suffix, "=,+ ;<>\"\\!$&'()*:@");
    if (strcasecmp(scheme.c_str(), "ldapi") == 0)
        return "ldapi://" + ldapUrlEscape(host) + "/" + dn;
    std::string h = host;
    // an IPv6 literal keeps its brackets
    if (h.find(':') != std::string::npos) {
        // A colon in the host marks an IPv6 literal: 2001:db8::1 becomes [2001:db8::1], while one
        // already in brackets is kept. The colon also means the text is not empty, as front()
        // requires.
        if (h.front() != '[')
            h = "[" + h + "]";
    } else {
        h = ldapUrlEscape(h);
    }
    return scheme + "://" + h + ":" + port + "/" + dn;
}

// Copies the answer file into memory, so that what is parsed is exactly what
// was checked: a regular file of bounded size, opened without blocking (a
// FIFO or a device put in its place must not hold the run). -1 when the
// document cannot be made; the reason, if not, in *why.
int openAnswerFile(const char* path, std::string& why) {
    // O_NOCTTY keeps a terminal named as the answer file from becoming the controlling terminal of
    // the process.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "the answer file cannot be opened (error = " + std::to_string(errno) + ")";
        return -1;
    }
    struct stat st;
    // Looked at through the descriptor and not the path, so the file that is checked is the one
    // read below, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "the answer file is not a regular file";
        return -1;
    }
    // refused from its size, before a byte of it is read
    if (st.st_size > kMaxAnswerFileBytes) {
        close(fd);
        why = "the answer file is larger than " + std::to_string(kMaxAnswerFileBytes) + " bytes";
        return -1;
    }
    std::string data;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        data.append(buf, static_cast<size_t>(n));
        // The file may grow after its size was taken, so the limit is applied again to what really
        // arrives. The loop ends at most one buffer past it.
        if (data.size() > static_cast<size_t>(kMaxAnswerFileBytes))
            break;
    }
    close(fd);
    if (n < 0) {
        why = "the answer file cannot be read (error = " + std::to_string(errno) + ")";
        return -1;
    }
    // Leaving the loop at the limit keeps n above zero, so this case is told apart from a read
    // error by the amount of data.
    if (data.size() > static_cast<size_t>(kMaxAnswerFileBytes)) {
        why = "the answer file is larger than " + std::to_string(kMaxAnswerFileBytes) + " bytes";
        return -1;
    }
    // An anonymous file in memory: it has no name in any directory, and it goes away once nothing
    // refers to it any more.
    int copy = memfd_create("answers", MFD_CLOEXEC);
    if (copy < 0) {
        why = "the answer file cannot be copied (error = " + std::to_string(errno) + ")";
        return -1;
    }
    for (size_t done = 0; done < data.size();) {
        ssize_t w = write(copy, data.data() + done, data.size() - done);
        if (w <= 0) {
            close(copy);
            why = "the answer file cannot be copied";
            return -1;
        }
        // write may take less than it was offered, so the next round goes on from where this one
        // stopped.
        done += static_cast<size_t>(w);
    }
    // The caller owns this descriptor and closes it.
    return copy;
}

// The document lives until the process ends; the section view goes first.
struct AnswerDocument {
    std::unique_ptr<NVPair> doc;
    std::unique_ptr<NVPair> section;
    ~AnswerDocument() {
        section.reset();
        doc.reset();
    }
};

// One holder for the process, made on the first call. Each later reading replaces the document in
// it.
AnswerDocument& answerDocument() {
    static AnswerDocument answers;
    return answers;
}

}  // namespace

// Fills out from the copied answer file in stages: plain values first, then the checks on them,
// then the directory's URL. A refusal can come after some fields are set, so out is to be used
// only when 0 is returned.
int readUninstallAnswers(const char* answerFile, UninstallAnswers& out) {
    out = UninstallAnswers();
    std::string why;
    int copy = openAnswerFile(answerFile, why);
    if (copy < 0)
        return refuse(answerFile, why);
    AnswerDocument& answers = answerDocument();
    // A section left from an earlier call is a view of the old document, so it has to go before
    // that document is replaced below.
    answers.section.reset();
    // Opening this path makes a new file description that starts at offset 0, whereas copy itself
    // stands at the end after the writes.
    std::string copyPath = "/proc/self/fd/" + std::to_string(copy);
    answers.doc.reset(new (std::nothrow) NVPair(copyPath.c_str()));
    close(copy);
    if (!answers.doc)
        return 1;
    // Without an "uninstall" section the keys are looked up in the document as a whole. keys only
    // borrows from the holder and must not be kept past the next reading.
    answers.section.reset(answers.doc->getSection("uninstall"));
    const NVPair* keys = answers.section ? answers.section.get() : answers.doc.get();

    // The flag records that the key was found, so a key with an empty value still counts as given.
    // The value is copied into out and does not depend on the document.
    auto take = [&](const char* key, bool& have, std::string& value) {
        if (const char* v = keys->get(key))
            have = true, value = v;
    };
    take("ServerIdentifier", out.haveIdentifier, out.identifier);
    take("ServerRoot", out.haveServerRoot, out.serverRoot);
    take(MACHINE_NAME, out.haveMachineName, out.machineName);
    take(MC_ADMIN_ID, out.haveUser, out.user);
    take(MC_ADMIN_PWD, out.havePassword, out.password);

    // The texts measured here are the ones setUninstallEnv builds later, so a change to their form
    // there has to be made here too.
    if (out.haveIdentifier) {
        if (!isInstanceId(out.identifier.c_str(), out.identifier.size()))
            return refuse(answerFile,
                          "the instance identifier \"" + out.identifier + "\" is not a single directory name");
        if (!fits("QUERY_STRING=InstanceName=" + formEscape(out.identifier.c_str())))
            return refuse(answerFile, tooLong("QUERY_STRING"));
        if (!fits("SCRIPT_NAME=/" + out.identifier + "/Tasks/Operation/Remove"))
            return refuse(answerFile, tooLong("SCRIPT_NAME"));
    }
    if (out.haveServerRoot) {
        if (!isServerRoot(out.serverRoot.c_str()))
            return refuse(answerFile, "ServerRoot \"" + out.serverRoot + "\" is not an absolute path");
        if (!fits("WARBLET_ROOT=" + out.serverRoot))
            return refuse(answerFile, tooLong("WARBLET_ROOT"));
    }

    const char* portKey = keys->get(CONFIG_DS_PORT);
    if (portKey && strlen(portKey) > kPortRoom)
        return refuse(answerFile, "the value of LDAPPort is longer than " + std::to_string(kPortRoom) + " characters");
    // Checked before anything connects: an out-of-range number would reach
    // another port once it wraps.
    if (portKey && *portKey && number(portKey, 1, 65535) < 0)
        return refuse(answerFile, "LDAPPort \"" + std::string(portKey) + "\" is not a port from 1 to 65535");
    // The lowest value accepted is 1, which leaves 0 in timeoutSeconds to mean that the key was
    // absent.
    if (const char* t = keys->get("ConfigDirectoryTimeout")) {
        long v = number(t, 1, kMaxTimeout);
        if (v < 0)
            return refuse(answerFile, "ConfigDirectoryTimeout \"" + std::string(t) +
                                          "\" is not a number of seconds from 1 to " + std::to_string(kMaxTimeout));
        out.timeoutSeconds = static_cast<int>(v);
    }

    // The dedicated keys are read first and win over the same parts of the URL. The port goes
    // through number() and back, so "0389" becomes "389"; an empty LDAPPort counts as not given.
    std::string scheme = "ldap", host, port = portKey && *portKey ? std::to_string(number(portKey, 1, 65535)) : "",
                suffix;
    bool haveHost = false, haveSuffix = false;
    if (const char* v = keys->get(CONFIG_DS_HOST))
        host = v, haveHost = true;
    if (const char* v = keys->get("Suffix"))
        suffix = v, haveSuffix = true;
    LDAPURLDesc* url = nullptr;
    const char* urlText = keys->get(CONFIG_LDAP_URL);
    // A URL that was given and is mistyped must not leave the dedicated keys
    // (or nothing) to choose the server and the transport.
    bool list = false;  // fail-over servers after the first, which alone is used
    // Text that does not parse as a single URL gets a second try as a list of servers, and is
    // refused only when that fails too.
    if (urlText && (ldap_url_parse(urlText, &url) != LDAP_URL_SUCCESS || !url)) {
        std::vector<LdapServerAddress> failover;
        if (url)
            ldap_free_urldesc(url);
        // The freed pointer is cleared so that the test after the list check sees only what that
        // check stored.
        url = nullptr;
        if (ldapCheckUrlList(urlText, &url, &failover) != 0 || !url)
            return refuse(answerFile, "ConfigDirectoryLdapURL \"" + std::string(urlText) + "\" is not an LDAP URL");
        list = true;
    }
    if (url) {
        // The scheme given is the scheme used: a password meant for TLS or a
        // local socket never goes out in clear.
        if (url->lud_scheme)
            scheme = url->lud_scheme;
        if (strcasecmp(scheme.c_str(), "ldap") != 0 && strcasecmp(scheme.c_str(), "ldaps") != 0 &&
            strcasecmp(scheme.c_str(), "ldapi") != 0) {
            ldap_free_urldesc(url);
            return refuse(answerFile, "ConfigDirectoryLdapURL \"" + std::string(urlText) +
                                          "\" is not an ldap://, ldaps:// or ldapi:// URL");
        }
        bool local = strcasecmp(scheme.c_str(), "ldapi") == 0;
        // An ldapi URL yields no port. For a list the port comes from the parsed first server, for
        // a single URL from its text.
        int named = local ? 0 : list ? url->lud_port : ldapUrlNamedPort(urlText);
        // LDAPPort takes the place of the URL's port, so the URL's own is checked only when that
        // key gave none.
        if (!local && !list && port.empty() && !ldapUrlPortInRange(urlText)) {
            ldap_free_urldesc(url);
            return refuse(answerFile, "ConfigDirectoryLdapURL names a port outside 1 to 65535");
        }
        // The URL fills only the gaps: with LDAPHost given, its host is ignored while its scheme,
        // and a port or DN not given elsewhere, still count.
        if (!haveHost && url->lud_host)
            host = url->lud_host, haveHost = true;
        if (port.empty() && named > 0)
            port = std::to_string(named);
        if (!haveSuffix && url->lud_dn)
            suffix = url->lud_dn, haveSuffix = true;
        ldap_free_urldesc(url);
    }
    out.url = connectionUrl(scheme, host, port, suffix);
    return 0;
}

// Expects answers that were already checked. Existing values are overwritten, but a variable whose
// answer is absent is not touched and keeps what the environment held.
void setUninstallEnv(const UninstallAnswers& answers) {
    setenv("REQUEST_METHOD", "GET", 1);
    if (answers.haveIdentifier) {
        setenv("QUERY_STRING", ("InstanceName=" + formEscape(answers.identifier.c_str())).c_str(), 1);
        setenv("SCRIPT_NAME", ("/" + answers.identifier + "/Tasks/Operation/Remove").c_str(), 1);
    }
    if (answers.haveServerRoot)
        setenv("WARBLET_ROOT", answers.serverRoot.c_str(), 1);
}

// Runs the steps in a fixed order: read and check, fill in the identifier, set the environment,
// set the timeout, then remove the registration. Each refusal comes before the environment is
// changed or the directory contacted.
int ds_uninst_set_cgi_env(const char* answerFile) {
    UninstallAnswers answers;
    if (int rc = readUninstallAnswers(answerFile, answers))
        return rc;
    // The fallback name passes the same identifier check as an answer would, since it becomes part
    // of the script name and of a path.
    if (!answers.haveIdentifier) {
        // ds_get_server_name's text changes with its next call: keep a copy.
        if (const char* name = ds_get_server_name()) {
            if (!isInstanceId(name, strlen(name)))
                return refuse(answerFile,
                              "the instance identifier \"" + std::string(name) + "\" is not a single directory name");
            answers.identifier = name;
            answers.haveIdentifier = true;
        }
    }
    setUninstallEnv(answers);
    // Set before the removal, which is the step that talks to the directory.
    if (answers.timeoutSeconds > 0)
        ldapSetTimeout(answers.timeoutSeconds);
    // the bridge's last step: its outcome is on standard error only
    std::string instanceDir;
    // Both parts are needed to name the directory. Otherwise the text stays empty, which stands
    // for no earlier note.
    if (answers.haveServerRoot && answers.haveIdentifier)
        instanceDir = answers.serverRoot + "/" + answers.identifier;
    std::vector<std::string> messages;
    (void)removeAnsweredRegistration(answers, instanceDir, messages);
    // How the removal went does not change the return value: the caller gets 0 even when the
    // registration was kept.
    writeRegistrationMessages(messages);
    return 0;
}
