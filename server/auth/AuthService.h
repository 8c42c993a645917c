#pragma once

#include "../Config.h"
#include "../http/Clock.h"
#include "../http/Http.h"
#include "../mail/Mailer.h"
#include "../store/Store.h"
#include "RateLimiter.h"
#include "VerifiedTokens.h"
#include "common/Result.h"

#include <nlohmann/json.hpp>

namespace vantress::sync {

// An auth failure as GoTrue reports it: HTTP status, error code and message.
struct AuthError {
    int status;
    std::string code;
    std::string message;
};

// GoTrue picks the error body's shape from the request's X-Supabase-Api-Version header.
HttpResponse auth_error_response(const HttpRequest& request, const AuthError& error);

// A user whose access token checked out, with the token's claims.
struct Caller {
    std::string user_id;
    std::string session_id;
    nlohmann::json claims;
};

// Tokens of a freshly opened or refreshed session.
struct IssuedSession {
    std::string access_token;
    std::string refresh_token;
    int64_t expires_in = 0;
    int64_t expires_at = 0;
    User user;
};

nlohmann::json user_json(const User& user);
nlohmann::json session_json(const IssuedSession& session);
std::string iso_time(int64_t milliseconds);
bool is_valid_email(const std::string& email);

class AuthService {
public:
    AuthService(const Config& config, Store& store, Mailer& mailer, Clock clock);

    HttpResponse send_code(const HttpRequest& request); // POST /auth/v1/otp
    HttpResponse verify(const HttpRequest& request); // POST /auth/v1/verify
    HttpResponse token(const HttpRequest& request); // POST /auth/v1/token
    HttpResponse logout(const HttpRequest& request); // POST /auth/v1/logout
    HttpResponse user(const HttpRequest& request); // GET /auth/v1/user

    // For other sign-in flows (OpenID Connect): the user with this verified address, created on
    // first sign-in, and a new session for them.
    Result<User, AuthError> find_or_create_user(
        const std::string& email, const std::string& provider);
    IssuedSession open_session(const User& user, const std::string& method);

    // Checks a bearer access token: signature, expiry (with `leeway_seconds`), and that its
    // session still exists.
    enum class TokenProblem { Missing, Invalid, Expired, SessionGone, UserGone };
    Result<Caller, TokenProblem> check_access_token(
        const std::string& token, int64_t leeway_seconds) const;

    // The client address a rate limit is kept for.
    std::string client_key(const HttpRequest& request) const;

private:
    Result<Caller, AuthError> authenticate(const HttpRequest& request) const;
    IssuedSession issue_tokens(const User& user, const Session& session,
        const std::string& refresh_token, int64_t now) const;

    const Config& m_config;
    Store& m_store;
    Mailer& m_mailer;
    Clock m_clock;
    RateLimiter m_otp_limit;
    RateLimiter m_verify_limit;
    RateLimiter m_token_limit;
    RateLimiter m_mail_limit; // the whole service
    RateLimiter m_client_mail_limit;
    mutable VerifiedTokens m_verified_tokens;
};

} // namespace vantress::sync
