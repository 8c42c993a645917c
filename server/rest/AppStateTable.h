#pragma once

#include "../auth/AuthService.h"
#include "../http/Http.h"
#include "../store/Store.h"

#include <optional>

namespace vantress::sync {

// A PostgREST error body: {"code","details","hint","message"}.
HttpResponse rest_error(int status, const std::string& code, const std::string& message,
    const std::optional<std::string>& details = std::nullopt,
    const std::optional<std::string>& hint = std::nullopt);

// GET, POST and PATCH /rest/v1/app_state, answering as PostgREST does for a table whose access rule
// lets a signed-in user read and write only their own row, and grants nothing to anonymous callers.
class AppStateTable {
public:
    AppStateTable(Store& store, const AuthService& auth, const Config& config);

    HttpResponse select(const HttpRequest& request);
    HttpResponse upsert(const HttpRequest& request);
    // A conditional update: the body's columns set on the caller's row where the eq. filters
    // match, atomically, so a compare-and-swap on updated_at never overwrites an unseen write.
    HttpResponse update(const HttpRequest& request);

private:
    // The signed-in caller, nullopt for an anonymous one, or the error answer for a bad token.
    Result<std::optional<Caller>, HttpResponse> caller_of(const HttpRequest& request) const;

    Store& m_store;
    const AuthService& m_auth;
    const Config& m_config;
};

} // namespace vantress::sync
