#include "remover/CgiEnv.h"

#include "platform/ShownText.h"
#include "platform/admin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int notSetUp(const std::string& text) {
    printf("VRC_ErrInfo: ErrorString: %s\n\n", qvadm::shown(text).c_str());
    printf("VRC_STATUS: %d\n", 7);
    fflush(stdout);
    return 1;
}

}  // namespace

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
        // A body that cannot be had as CONTENT_LENGTH gives it is no request:
        // going on without it would remove what the body did not name.
        if (ds_post_begin(stdin) == 0) return 0;
        return notSetUp(std::string("the request body could not be read as CONTENT_LENGTH=") +
                        qvadm::shown(getenv("CONTENT_LENGTH")) + " gives it");
    }
    return notSetUp(std::string("REQUEST_METHOD=") + qvadm::shown(method) + ",QUERY_STRING=" + qvadm::shown(query));
}
