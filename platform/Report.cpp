// Status lines for the administration server; the same reason goes to
// standard error, which is what a user at a terminal reads.
#include "platform/admin.h"

extern "C" void ds_report_error(int type, const char* item, const char* text) {
    const char* i = item ? item : "";
    const char* t = text ? text : "";
    fprintf(stdout, "VRC_ErrType: %d\nVRC_ErrItem: %s\nVRC_ErrInfo: %s\nVRC_STATUS: 1\n", type, i, t);
    fflush(stdout);
    if (*i)
        fprintf(stderr, "Error: %s: %s\n", i, t);
    else
        fprintf(stderr, "Error: %s\n", t);
    fflush(stderr);
}

extern "C" void rpt_success(const char* text) {
    if (text && *text) fprintf(stdout, "VRC_Info: %s\n", text);
    fputs("VRC_STATUS: 0\n", stdout);
    fflush(stdout);
}
