// Command-line mode: the answer file stands in for the administration
// server's request.
#include "remover/UninstallEnv.h"

#include "platform/admin.h"
#include "remover/InstanceEntries.h"
#include "remover/QueryText.h"
#include "setup/text/NVPair.h"
#include "setup/topology/TopologyConstants.h"

#include <ldap.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Room of one environment text ("NAME=value") and of the port text.
constexpr size_t kEnvRoom = 511;
constexpr size_t kPortRoom = 19;

int refuse(const char* answerFile, const std::string& why) {
    fprintf(stderr, "Error: %s in %s; nothing was stopped or removed\n", why.c_str(), answerFile);
    fflush(stderr);
    return UNINST_REFUSED;
}

bool fits(const std::string& text) { return text.size() <= kEnvRoom; }

std::string tooLong(const char* var) {
    return std::string("the text for ") + var + " is longer than " + std::to_string(kEnvRoom) + " characters";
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

}  // namespace

int ds_uninst_set_cgi_env(const char* answerFile) {
    static AnswerDocument answers;
    answers.section.reset();
    answers.doc.reset(new (std::nothrow) NVPair(answerFile));
    if (!answers.doc) return 1;
    answers.section.reset(answers.doc->getSection("uninstall"));
    const NVPair* keys = answers.section ? answers.section.get() : answers.doc.get();

    const char* identifier = keys->get("ServerIdentifier");
    if (!identifier) identifier = ds_get_server_name();
    // ds_get_server_name's text changes with its next call: keep a copy.
    std::string id = identifier ? identifier : "";
    const char* serverRoot = keys->get("ServerRoot");
    const char* portKey = keys->get(CONFIG_DS_PORT);

    // Everything is checked before anything changes.
    std::string queryText, scriptText, rootText;
    if (identifier) {
        if (!qvadm_is_instance_id(identifier, strlen(identifier)))
            return refuse(answerFile, std::string("the instance identifier \"") + identifier +
                                          "\" is not a single directory name");
        queryText = "QUERY_STRING=InstanceName=" + formEscape(identifier);
        scriptText = std::string("SCRIPT_NAME=/") + identifier + "/Tasks/Operation/Remove";
        if (!fits(queryText)) return refuse(answerFile, tooLong("QUERY_STRING"));
        if (!fits(scriptText)) return refuse(answerFile, tooLong("SCRIPT_NAME"));
    }
    if (serverRoot) {
        if (!qvadm_is_server_root(serverRoot))
            return refuse(answerFile, std::string("ServerRoot \"") + serverRoot + "\" is not an absolute path");
        rootText = std::string("WARBLET_ROOT=") + serverRoot;
        if (!fits(rootText)) return refuse(answerFile, tooLong("WARBLET_ROOT"));
    }
    if (portKey && strlen(portKey) > kPortRoom)
        return refuse(answerFile, "the value of LDAPPort is longer than " + std::to_string(kPortRoom) + " characters");

    setenv("REQUEST_METHOD", "GET", 1);
    if (identifier) {
        setenv("QUERY_STRING", queryText.c_str() + strlen("QUERY_STRING="), 1);
        setenv("SCRIPT_NAME", scriptText.c_str() + strlen("SCRIPT_NAME="), 1);
    }
    if (serverRoot) setenv("WARBLET_ROOT", serverRoot, 1);

    std::string host, port = portKey ? portKey : "", suffix;
    bool haveHost = false, haveSuffix = false;
    if (const char* v = keys->get(CONFIG_DS_HOST)) host = v, haveHost = true;
    if (const char* v = keys->get("Suffix")) suffix = v, haveSuffix = true;

    LDAPURLDesc* url = nullptr;
    const char* urlText = keys->get(CONFIG_LDAP_URL);
    if (urlText && ldap_url_parse(urlText, &url) == LDAP_URL_SUCCESS && url) {
        if (!haveHost && url->lud_host) host = url->lud_host, haveHost = true;
        if (port.empty() && urlNamesPort(urlText)) port = std::to_string(url->lud_port);
        if (!haveSuffix && url->lud_dn) suffix = url->lud_dn, haveSuffix = true;
    }

    removeInstanceLDAPEntries(haveHost ? host.c_str() : nullptr, port.c_str(), haveSuffix ? suffix.c_str() : nullptr,
                              keys->get(MC_ADMIN_ID), keys->get(MC_ADMIN_PWD),
                              identifier ? id.c_str() : nullptr, keys->get(MACHINE_NAME), serverRoot);
    if (url) ldap_free_urldesc(url);
    return 0;
}
