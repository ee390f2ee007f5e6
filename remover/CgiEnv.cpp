#include "remover/CgiEnv.h"

#include "platform/admin.h"
#include "remover/AnswerText.h"
#include "remover/RunSignals.h"
#include "setup/text/FormData.h"
#include "setup/util/PostBody.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The form data that the request's variables were parsed from.
std::string requestText;
// How long each part of a POST body is waited for.
constexpr long kBodyWaitMs = 10000;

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
        // going on without it would remove what the body did not name. The
        // body read here is the text that the library parses, handed over
        // once, so both see the same variables.
        std::string body;
        BodyRead got = readPostBody(fileno(stdin), getenv("CONTENT_LENGTH"), kBodyWaitMs, body);
        if (got == BodyRead::Unusable)
            return notSetUp("the request body could not be read as CONTENT_LENGTH=" +
                            taken(getenv("CONTENT_LENGTH")) + " gives it");
        // C text would end the library's reading early and hide the rest
        if (body.find('\0') != std::string::npos)
            return notSetUp("the request body holds a NUL byte, which form data never does");
        if (ds_get_begin(body.c_str()) != 0)
            return notSetUp("the request body is no form data");
        requestText = body;
        return 0;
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
