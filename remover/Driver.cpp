#include "remover/Driver.h"

#include "platform/admin.h"
#include "remover/CgiEnv.h"
#include "remover/InstanceCheck.h"
#include "remover/RemoveDirectory.h"
#include "remover/UninstallEnv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void refuse(const std::string& reason, bool cgiMode) {
    fprintf(stderr, "Error: %s; nothing was stopped or removed\n", reason.c_str());
    fflush(stderr);
    if (cgiMode) {
        printf("VRC_ErrInfo: %s\n", reason.c_str());
        printf("VRC_STATUS: %d\n", 1);
        fflush(stdout);
    }
}

}  // namespace

int instanceRemoverMain(int argc, char** argv) {
    bool commandLine = argc > 2 && strncmp(argv[1], "-f", 2) == 0;
    if (commandLine) {
        const char* answerFile = argv[2];
        FILE* f = fopen(answerFile, "r");
        if (!f) {
            ds_report_error(3, answerFile, "This file could not be opened.  A valid file must be given.");
            return 1;
        }
        fclose(f);
        // An inherited environment must not stand in for values that were refused.
        if (ds_uninst_set_cgi_env(answerFile) == UNINST_REFUSED) return 1;
    } else {
        fputs("Content-type: text/html\n\n", stdout);
        fflush(stdout);
    }

    if (init_ds_env() != 0) return 1;

    const char* name = ds_get_cgi_var("InstanceName");
    size_t nameLength = name ? static_cast<size_t>(qvadm_cgi_var_length("InstanceName")) : 0;
    if (!name) {
        name = ds_get_server_name();
        nameLength = name ? strlen(name) : 0;
    }
    if (name) {
        std::string why = checkInstanceTarget(name, nameLength, ds_get_server_name(), getenv("WARBLET_ROOT"));
        if (!why.empty()) {
            refuse(why, !commandLine);
            return 1;
        }
    }

    int down = ds_bring_down_server();
    if (down != 0 && down != -3) {
        fprintf(stderr, "Error: could not stop the server %s: error = %d\n", name ? name : "<undefined>", down);
        fflush(stderr);
        return 1;
    }
    if (name) _remove_directory(ds_get_install_root());

    printf("Server %s was successfully removed\n", name ? name : "<undefined>");
    fflush(stdout);
    rpt_success("");
    return 0;
}
