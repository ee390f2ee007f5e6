#include "remover/CgiEnv.h"

#include "platform/admin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int init_ds_env() {
    const char* method = getenv("REQUEST_METHOD");
    const char* query = nullptr;
    ADMUTIL_Init();
    if (method && strcmp(method, "GET") == 0) {
        query = getenv("QUERY_STRING");
        if (query && *query) ds_get_begin(query);
        return 0;
    }
    if (method && strcmp(method, "POST") == 0) {
        ds_post_begin(stdin);
        return 0;
    }
    printf("VRC_ErrInfo: ErrorString: REQUEST_METHOD=%s,QUERY_STRING=%s\n\n", method ? method : "<undefined>",
           query ? query : "<undefined>");
    printf("VRC_STATUS: %d\n", 7);
    fflush(stdout);
    return 1;
}
