// Streaming paged search.
#include "branchtally-check/PagedSearch.h"

#include "branchtally-check/Connection.h"

#include <sys/time.h>

#include <algorithm>

namespace btcheck {

namespace {

// Reads the page response's cookie into *cookie (emptied when the server
// sent none: then the search is complete).
void takeCookie(LDAP* ld, LDAPControl** controls, berval* cookie) {
    // The caller's old cookie is released first and the new buffer becomes the caller's to free.
    // Leaving the cookie empty is what ends the page loop in pagedSearch.
    ber_memfree(cookie->bv_val);
    cookie->bv_val = nullptr;
    cookie->bv_len = 0;
    LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr);
    if (page == nullptr)
        return;
    ber_int_t estimate = 0;
    berval fresh{0, nullptr};
    if (ldap_parse_pageresponse_control(ld, page, &estimate, &fresh) != LDAP_SUCCESS)
        return;
    // A zero-length cookie marks the last page, but it may still come with an allocated buffer.
    if (fresh.bv_len == 0) {
        ber_memfree(fresh.bv_val);
        return;
    }
    *cookie = fresh;
}

std::string limitText(int code, const std::string& base) {
    if (code == LDAP_SIZELIMIT_EXCEEDED)
        return "the server stopped the search below \"" + base +
               "\" at its size limit; bind as an identity without one";
    if (code == LDAP_TIMELIMIT_EXCEEDED)
        return "the server stopped the search below \"" + base + "\" at its time limit";
    // Ends in a colon because the caller appends the result's description; the two limit messages
    // above are complete as they stand.
    return "search below \"" + base + "\" failed: ";
}

}  // namespace

// The outer loop sends one request per page, the inner one reads that page's messages until its
// final result. Any failure sets *error and clears ok, which ends both loops, so the cookie is
// released in one place at the end.
bool pagedSearch(LDAP* ld, const SearchRequest& request, const EntryHandler& onEntry, std::string* error) {
    std::vector<char*> attrs;
    // The array only borrows the strings of the request, which must stay unchanged during the
    // search. The library needs the closing null.
    for (const std::string& a : request.attributes)
        attrs.push_back(const_cast<char*>(a.c_str()));
    attrs.push_back(nullptr);
    berval cookie{0, nullptr};
    bool ok = true;
    int idlePages = 0;
    const std::string overdue = "the search below \"" + request.base + "\" did not end within " +
                                std::to_string(request.limitSeconds) + " s (--scan-limit)";
    do {
        // Checked before each request too, so that a server with quick answers and endless cookies
        // cannot carry the search past its limit.
        if (std::chrono::steady_clock::now() >= request.deadline) {
            *error = overdue;
            ok = false;
            break;
        }
        LDAPControl* page = nullptr;
        // The first page sends no cookie, later ones the cookie of the page before. The control is
        // not critical: a server that ignores it sends its whole answer at once without a page
        // response, and the loop ends after one round.
        int rc = ldap_create_page_control(ld, request.pageSize, cookie.bv_len ? &cookie : nullptr, 0, &page);
        if (rc != LDAP_SUCCESS) {
            *error = "cannot build the paged-results control: " + describeResult(rc);
            ok = false;
            break;
        }
        LDAPControl* controls[] = {page, manageDsaItControl(), nullptr};
        int msgid = 0;
        rc = ldap_search_ext(ld, request.base.c_str(), LDAP_SCOPE_SUBTREE, request.filter.c_str(), attrs.data(), 0,
                             controls, nullptr, nullptr, 0, &msgid);
        // The request has already been encoded with the control, so it can go whether or not the
        // send succeeded.
        ldap_control_free(page);
        if (rc != LDAP_SUCCESS) {
            *error = "search below \"" + request.base + "\" failed: " + describeResult(rc);
            ok = false;
            break;
        }
        bool pageDone = false;
        bool broughtNew = false;
        while (ok && !pageDone) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(request.deadline -
                                                                              std::chrono::steady_clock::now());
            // Each wait lasts for the timeout or the time left to the deadline, whichever is
            // shorter. The flag also picks the message if nothing arrives.
            bool deadlineFirst = left < std::chrono::seconds(request.timeoutSeconds);
            timeval tv{request.timeoutSeconds, 0};
            if (deadlineFirst) {
                // With 12.5 s left and a timeout of 30 s this gives 12 s and 500000 us. The floor
                // of 1 us keeps a deadline that has just passed from producing a zero or negative
                // wait.
                long long us = std::max<long long>(left.count(), 1);
                tv = timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
            }
            LDAPMessage* msg = nullptr;
            int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &tv, &msg);
            if (type == 0) {
                // Tells the server to drop the search, since nobody will read its remaining
                // messages.
                ldap_abandon_ext(ld, msgid, nullptr, nullptr);
                if (deadlineFirst)
                    *error = overdue;
                else
                    *error = "no answer from the server within " + std::to_string(request.timeoutSeconds) +
                             " s while searching below \"" + request.base + "\"";
                ok = false;
            } else if (type < 0) {
                int code = LDAP_OTHER;
                ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
                *error = "lost the server while searching below \"" + request.base + "\": " + describeResult(code);
                ok = false;
            } else if (type == LDAP_RES_SEARCH_ENTRY) {
                // The handler must stand on the left: the other way round, the short circuit would
                // skip it for every entry after the first new one on the page.
                broughtNew = onEntry(ld, msg) || broughtNew;
            } else if (type == LDAP_RES_SEARCH_RESULT) {
                int code = 0;
                char* diag = nullptr;
                LDAPControl** resultControls = nullptr;
                // The last argument leaves the message allocated, as it is freed at the foot of
                // the loop with the others. If parsing fails, that error takes the place of the
                // server's code.
                rc = ldap_parse_result(ld, msg, &code, nullptr, &diag, nullptr, &resultControls, 0);
                if (rc != LDAP_SUCCESS)
                    code = rc;
                if (code != LDAP_SUCCESS) {
                    *error = limitText(code, request.base);
                    if (code != LDAP_SIZELIMIT_EXCEEDED && code != LDAP_TIMELIMIT_EXCEEDED)
                        *error += describeResult(code, diag);
                    ok = false;
                } else {
                    takeCookie(ld, resultControls, &cookie);
                    // One new entry resets the count. With a limit of 8, the eighth page in a row
                    // without any fails the search, but only if a cookie promises more: an idle
                    // last page is a normal end.
                    idlePages = broughtNew ? 0 : idlePages + 1;
                    if (cookie.bv_len != 0 && idlePages >= kIdlePagesAllowed) {
                        *error = "the server keeps sending pages with nothing new below \"" + request.base + "\" (" +
                                 std::to_string(idlePages) + " in a row); the search is given up";
                        ok = false;
                    }
                }
                if (diag)
                    ldap_memfree(diag);
                if (resultControls)
                    ldap_controls_free(resultControls);
                pageDone = true;
            }
            // Search references name other servers; the plug-in counts on this one only.
            if (msg)
                ldap_msgfree(msg);
        }
    } while (ok && cookie.bv_len != 0);
    // After a failure the cookie of the last good page can still be held here.
    ber_memfree(cookie.bv_val);
    return ok;
}

}  // namespace btcheck
