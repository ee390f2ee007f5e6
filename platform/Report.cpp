// Status lines for the administration server; the same reason goes to
// standard error, which is what a user at a terminal reads. Echoed texts have
// their control characters escaped, so none can forge a line.
#include "setup/text/ShownText.h"
#include "platform/admin.h"

#include <string>

extern "C" void ds_report_error(int type, const char* item, const char* text) {
    std::string i = shown(item ? item : "");
    std::string t = shown(text ? text : "");
    fprintf(stdout, "VRC_ErrType: %d\nVRC_ErrItem: %s\nVRC_ErrInfo: %s\nVRC_STATUS: 1\n", type, i.c_str(), t.c_str());
    fflush(stdout);
    if (!i.empty())
        fprintf(stderr, "Error: %s: %s\n", i.c_str(), t.c_str());
    else
        fprintf(stderr, "Error: %s\n", t.c_str());
    fflush(stderr);
}

extern "C" void rpt_success(const char* text) {
    if (text && *text)
        fprintf(stdout, "VRC_Info: %s\n", shown(text).c_str());
    fputs("VRC_STATUS: 0\n", stdout);
    fflush(stdout);
}
