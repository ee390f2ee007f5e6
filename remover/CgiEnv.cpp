#include "remover/CgiEnv.h"

#include "platform/admin.h"
#include "remover/RequestBody.h"
#include "remover/RunSignals.h"
#include "setup/text/FormData.h"
#include "remover/AnswerText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The form data that the request's variables were parsed from.
std::string requestText;

int notSetUp(const Said& text) {
    holdEndingSignals();
    printf("VRC_ErrInfo: ErrorString: %s\n\n", forAnswer(text).c_str());
    printf("VRC_STATUS: %d\n", 7);
    fflush(stdout);
    return 1;
}

}  // namespace

int init_ds_env() {
    const char* method = getenv("REQUEST_METHOD");
    const char* query = nullptr;
    requestText.clear();
    ADMUTIL_Init();
    if (method && strcmp(method, "GET") == 0) {
        query = getenv("QUERY_STRING");
        if (query && *query) {
            ds_get_begin(query);
            requestText = query;
        }
        return 0;
    }
    if (method && strcmp(method, "POST") == 0) {
        // A body that cannot be had as CONTENT_LENGTH gives it is no request:
        // going on without it would remove what the body did not name.
        std::string body;
        BodyRead got = readRequestBody(stdin, body);
        if (got == BodyRead::None && ds_post_begin(stdin) == 0)
            return 0;
        if (got == BodyRead::Read && postRequestBody(body) == 0) {
            requestText = body;
            return 0;
        }
        return notSetUp("the request body could not be read as CONTENT_LENGTH=" + taken(getenv("CONTENT_LENGTH")) +
                        " gives it");
    }
    return notSetUp("REQUEST_METHOD=" + taken(method) + ",QUERY_STRING=" + taken(query));
}

size_t cgiVarLength(const char* name, const char* libraryText) {
    size_t length = libraryText ? strlen(libraryText) : 0;
    std::string value;
    // Never shorter than the library's text: whatever the library took is
    // checked in whole.
    if (name && findFormVar(requestText, name, value) && value.size() > length)
        length = value.size();
    return length;
}
