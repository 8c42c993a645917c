/*
 * Signs users in with emailed codes and keeps their sessions going with rotating refresh tokens.
 * send_code stores the hash of a code and mails the code; verify uses it up, finds or creates the
 * user and opens a session; token exchanges a refresh token for its successor and a new access
 * token. logout and user first pass through authenticate, which relies on check_access_token.
 * Codes, users, sessions and token hashes live in the Store, and the handlers that change them do
 * so inside a transaction that must be committed before success is answered. The three public
 * steps of sign-in and refresh ask a rate limit before they parse the body.
 */
#include "AuthService.h"

#include "Crypto.h"
#include "Jwt.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <iostream>

namespace vantress::sync {

using nlohmann::json;

namespace {

    // token() reuses the code and message of this error but sends them with status 503.
    const AuthError RATE_LIMITED { 429, "over_request_rate_limit", "Request rate limit reached" };
    // verify gives this one object for each refused code, so the answers cannot drift apart and
    // tell a caller which check failed.
    const AuthError CODE_REFUSED { 403, "otp_expired", "Token has expired or is invalid" };
    const AuthError REFRESH_NOT_FOUND { 400, "refresh_token_not_found",
        "Invalid Refresh Token: Refresh Token Not Found" };

    // Text made only of white space becomes empty, so callers need just one test for a missing
    // value.
    std::string trim(const std::string& text)
    {
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return "";
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    // The JSON object of a request body, or the error GoTrue gives for an unreadable body.
    Result<json, AuthError> parse_body(const HttpRequest& request)
    {
        // An empty body counts as an empty object, so the caller reports the missing field instead
        // of a JSON error. Malformed text parses to a discarded value and fails the object test
        // below.
        json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
        if (!body.is_object())
            return Result<json, AuthError>::failure(
                { 400, "bad_json", "Could not parse request body as JSON" });
        return Result<json, AuthError>::success(std::move(body));
    }

    // A field that is absent and one of another type both read as empty. A code sent as the number
    // 123456 instead of a string is therefore refused as missing.
    std::string string_field(const json& body, const char* name)
    {
        const auto found = body.find(name);
        return found != body.end() && found->is_string() ? found->get<std::string>() : "";
    }

    // The address is part of the hash, so the same code sent to two people is stored as two
    // different values. Both send_code and verify must pass the trimmed, lower-case address, or a
    // correct code would not match.
    std::string code_hash(const std::string& email, const std::string& code)
    {
        return sha256_hex(email + code);
    }

    // Each refresh token's successor is derived from it with the service's secret, so only hashes
    // need to be stored and a client that lost the answer to a refresh can be given the same
    // successor again.
    std::string successor_token(const std::string& secret, const std::string& token)
    {
        // The result depends only on the secret and the token, which token() relies on to
        // recompute a successor it never stored. The prefix keeps this input distinct from the
        // JWTs signed with the same secret. Changing either one cuts the existing chains.
        return base64url_encode(hmac_sha256(secret, "refresh-token:" + token));
    }

    HttpResponse json_response(int status, const json& body)
    {
        return HttpResponse::json(status, body.dump());
    }

}

// Formats milliseconds since 1970 as UTC: 1700000000123 gives "2023-11-14T22:13:20.123Z". The
// remainder of the division by 1000 is the fraction, padded to three digits.
std::string iso_time(int64_t milliseconds)
{
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return std::string(text) + fraction;
}

// Checks the form only, not whether the mailbox exists. It does not trim or change case; callers
// do that first.
bool is_valid_email(const std::string& email)
{
    if (email.size() > 254)
        return false;
    const size_t at = email.find('@');
    // Requires exactly one "@" with something in front of it.
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = email.substr(at + 1);
    // The domain needs a dot inside it: "user@localhost", "user@.org" and "user@a..org" are
    // refused.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.'
        || domain.find('.') == std::string::npos || domain.find("..") != std::string::npos)
        return false;
    // Rejects spaces, line breaks and the punctuation that separates or wraps addresses in a mail
    // header, since this text becomes a recipient. The unsigned type matters: as a signed char, a
    // UTF-8 byte above 0x7f would be negative and fail the first comparison, whereas here it is
    // accepted.
    for (const unsigned char c : email) {
        if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '(' || c == ')' || c == ','
            || c == ';' || c == ':' || c == '\\' || c == '"' || c == '[' || c == ']')
            return false;
    }
    return true;
}

// Clients of different ages expect different error bodies. Newer ones get the error name in "code"
// and the text in "message"; for others "code" is the numeric status, with the name in
// "error_code" and the text in "msg".
HttpResponse auth_error_response(const HttpRequest& request, const AuthError& error)
{
    const auto version = request.header("X-Supabase-Api-Version");
    HttpResponse response;
    // Dates written as year, month, day sort as text in calendar order, so a plain string
    // comparison is enough. A request without the header gets the older shape.
    if (version && *version >= "2024-01-01") {
        response
            = json_response(error.status, { { "code", error.code }, { "message", error.message } });
        response.set_header("X-Supabase-Api-Version", "2024-01-01");
    } else {
        response = json_response(error.status,
            { { "code", error.status }, { "error_code", error.code }, { "msg", error.message } });
    }
    // Set for both shapes, so the error name can be read without knowing which body was sent.
    response.set_header("x-sb-error-code", error.code);
    return response;
}

json user_json(const User& user)
{
    const std::string created = iso_time(user.created_ms);
    // A time of 0 means not confirmed. It becomes empty text here and null in the JSON below,
    // rather than a date in 1970.
    const std::string confirmed = user.confirmed_ms ? iso_time(user.confirmed_ms) : "";
    const std::string signed_in = iso_time(user.last_sign_in_ms);
    const std::string updated = iso_time(user.updated_ms);
    json identities = json::array();
    for (const auto& provider : user.providers) {
        // The id is the first 32 hex digits of a hash over user and provider, so it stays the same
        // from one answer to the next without being stored, and differs between two providers of
        // one user.
        identities.push_back({ { "identity_id", sha256_hex(user.id + provider).substr(0, 32) },
            { "id", user.id }, { "user_id", user.id },
            { "identity_data",
                { { "email", user.email }, { "email_verified", true }, { "phone_verified", false },
                    { "sub", user.id } } },
            { "provider", provider }, { "last_sign_in_at", signed_in }, { "created_at", created },
            { "updated_at", updated }, { "email", user.email } });
    }
    return {
        { "id", user.id },
        { "aud", "authenticated" },
        { "role", "authenticated" },
        { "email", user.email },
        { "email_confirmed_at", confirmed.empty() ? json(nullptr) : json(confirmed) },
        { "phone", "" },
        { "confirmed_at", confirmed.empty() ? json(nullptr) : json(confirmed) },
        { "last_sign_in_at", signed_in },
        { "app_metadata", { { "provider", user.provider }, { "providers", user.providers } } },
        { "user_metadata", json::object() },
        { "identities", identities },
        { "created_at", created },
        { "updated_at", updated },
        { "is_anonymous", false },
    };
}

// verify and token both answer with this object, so a client handles a first sign-in and a refresh
// alike. expires_in counts seconds from issue, and expires_at is the same moment as an absolute
// time.
json session_json(const IssuedSession& session)
{
    return {
        { "access_token", session.access_token },
        { "token_type", "bearer" },
        { "expires_in", session.expires_in },
        { "expires_at", session.expires_at },
        { "refresh_token", session.refresh_token },
        { "user", user_json(session.user) },
    };
}

// Each limit gets its own name in the shared store. The request limits take their period and burst
// from the configuration; the two mail limits are counted over 3600 seconds, with a burst equal to
// the hourly amount. The clock gives seconds with a fraction, as find_or_create_user shows by
// multiplying it by 1000.
AuthService::AuthService(const Config& config, Store& store, Mailer& mailer, Clock clock)
    : m_config(config)
    , m_store(store)
    , m_mailer(mailer)
    , m_clock(std::move(clock))
    , m_otp_limit(store, "otp", config.rate_limits.otp_per_period,
          static_cast<double>(config.rate_limits.period_seconds), config.rate_limits.burst)
    , m_verify_limit(store, "verify", config.rate_limits.verify_per_period,
          static_cast<double>(config.rate_limits.period_seconds), config.rate_limits.burst)
    , m_token_limit(store, "token", config.rate_limits.token_per_period,
          static_cast<double>(config.rate_limits.period_seconds), config.rate_limits.burst)
    , m_mail_limit(
          store, "mail", config.rate_limits.mails_per_hour, 3600, config.rate_limits.mails_per_hour)
    , m_client_mail_limit(store, "client-mail", config.rate_limits.mails_per_hour_per_client, 3600,
          config.rate_limits.mails_per_hour_per_client)
{
}

// Gives the key under which a client's rate limits are counted. With no header configured this is
// the peer address of the socket, and any forwarding header a client sends is ignored.
std::string AuthService::client_key(const HttpRequest& request) const
{
    if (m_config.client_address_header.empty())
        return request.client_address;
    // Every proxy appends the address it received from; a repeated header continues the list.
    std::vector<std::string> hops;
    const auto range = request.headers.equal_range(m_config.client_address_header);
    for (auto header = range.first; header != range.second; ++header) {
        size_t start = 0;
        // The comparison includes the end of the text so that an empty last entry still counts:
        // "a," gives "a" and "". Dropping it would shift the positions counted from the right.
        while (start <= header->second.size()) {
            // When no comma is left, find returns npos; taking the minimum with the length ends
            // the last entry there, and the next start lies past the end and stops the loop.
            const size_t end = std::min(header->second.find(',', start), header->second.size());
            hops.push_back(trim(header->second.substr(start, end - start)));
            start = end + 1;
        }
    }
    // Only the entries the operator's own proxies wrote can be trusted: counted from the right.
    // With fewer entries than proxies, the leftmost was still written by the first proxy.
    const auto trusted = static_cast<size_t>(std::max(m_config.trusted_proxy_hops, 1));
    if (hops.empty())
        return request.client_address;
    // For the entries a, b, c and two proxies the index is 3 - 2 = 1, so b is the client. The size
    // test keeps the unsigned subtraction from wrapping around when the list is shorter than the
    // number of proxies.
    const std::string& client = hops[hops.size() >= trusted ? hops.size() - trusted : 0];
    return client.empty() ? request.client_address : client;
}

// Mails a sign-in code. The checks run from cheap to costly, and the mail budgets are touched only
// once the request is known to be valid and not too soon after the last one.
HttpResponse AuthService::send_code(const HttpRequest& request)
{
    // The clock is read once, so the limits, the waiting time and the expiry all refer to the same
    // moment.
    const double now = m_clock();
    if (!m_otp_limit.allow(client_key(request), now))
        return auth_error_response(request, RATE_LIMITED);
    const auto body = parse_body(request);
    if (!body.ok())
        return auth_error_response(request, body.error());
    // This normalised form is the key for both the stored code and the user; verify builds it in
    // the same way.
    const std::string email = lower(trim(string_field(body.value(), "email")));
    if (email.empty())
        return auth_error_response(
            request, { 400, "validation_failed", "An email address is required" });
    if (!is_valid_email(email))
        return auth_error_response(request,
            { 400, "validation_failed", "Unable to validate email address: invalid format" });
    const auto create_user = body.value().find("create_user");
    // Only an explicit false forbids a new account; a missing value or one that is not a boolean
    // allows it.
    const bool may_create = create_user == body.value().end() || !create_user->is_boolean()
        || create_user->get<bool>();
    if (!may_create && !m_store.find_user_by_email(email))
        return auth_error_response(request, { 422, "otp_disabled", "Signups not allowed for otp" });

    const auto seconds = static_cast<int64_t>(now);
    // The look at the previous code and the writing of the new one belong to one transaction,
    // because the first decides whether the second may happen.
    Store::Transaction transaction(m_store);
    if (const auto previous = m_store.find_code(email)) {
        // With a code sent at second 1000 and an interval of 60, a request at 1045 is told to wait
        // 15 seconds, and one at 1060 goes through.
        const int64_t wait
            = previous->sent_at + m_config.rate_limits.email_interval_seconds - seconds;
        if (wait > 0)
            return auth_error_response(request,
                { 429, "over_email_send_rate_limit",
                    "For security purposes, you can only request this after " + std::to_string(wait)
                        + " seconds." });
    }
    // The client's own budget first, so that a client past it spends nothing of everyone's.
    if (!m_client_mail_limit.allow(client_key(request), now) || !m_mail_limit.allow("", now))
        return auth_error_response(
            request, { 429, "over_email_send_rate_limit", "email rate limit exceeded" });

    const std::string code = random_digits(static_cast<size_t>(m_config.otp_length));
    // After the hash come the expiry, the send time and the number of failed attempts. The code
    // itself is not stored; it exists only in the mail.
    m_store.put_code(
        { email, code_hash(email, code), seconds + m_config.otp_lifetime_seconds, seconds, 0 });
    if (!transaction.commit())
        return auth_error_response(request, { 500, "unexpected_failure", "Database error" });
    // Sent after the commit, so the code can be used by the time the mail arrives, and a slow mail
    // server does not hold the transaction open.
    const auto sent = m_mailer.send(code_message(m_config.mail, email, code, seconds));
    if (!sent.ok()) {
        std::cerr << "mail: cannot send a sign-in code: " << sent.error() << std::endl;
        // A code nobody received must not block the next request for a minute.
        m_store.delete_code(email);
        return auth_error_response(
            request, { 500, "unexpected_failure", "Error sending magic link email" });
    }
    return json_response(200, json::object());
}

// Exchanges a mailed code for a session. The code is deleted, the user found or created and the
// session opened in one transaction, so a code cannot be used up without its session being stored.
HttpResponse AuthService::verify(const HttpRequest& request)
{
    const double now = m_clock();
    if (!m_verify_limit.allow(client_key(request), now))
        return auth_error_response(request, RATE_LIMITED);
    const auto body = parse_body(request);
    if (!body.ok())
        return auth_error_response(request, body.error());
    const std::string type = string_field(body.value(), "type");
    if (type.empty())
        return auth_error_response(
            request, { 400, "validation_failed", "Verify requires a verification type" });
    // The three accepted types are handled alike; the type has no influence after this test.
    if (type != "email" && type != "magiclink" && type != "signup")
        return auth_error_response(
            request, { 400, "validation_failed", "Unsupported verification type" });
    const std::string token = trim(string_field(body.value(), "token"));
    if (token.empty())
        return auth_error_response(request,
            { 400, "validation_failed", "Verify requires either a token or a token hash" });
    const std::string email = lower(trim(string_field(body.value(), "email")));
    if (!is_valid_email(email))
        return auth_error_response(request, { 422, "validation_failed", "Invalid email format" });

    const auto seconds = static_cast<int64_t>(now);
    Store::Transaction transaction(m_store);
    // A code is refused from the second of its expiry on: sent at 1000 with a lifetime of 3600, it
    // fails at 4600. With a limit of five, the fifth wrong guess raises the count to 5, and after
    // that even the right code is refused.
    const auto code = m_store.find_code(email);
    // Wrong, expired, used and unknown all get one answer, so addresses cannot be probed.
    if (!code || code->expires_at <= seconds || code->attempts >= m_config.otp_max_attempts)
        return auth_error_response(request, CODE_REFUSED);
    // The comparison takes the same time wherever the hashes differ, so the answer time does not
    // show how much of a guess was right.
    if (!constant_time_equal(code->code_hash, code_hash(email, token))) {
        // A burnt code stays, refused, so that its send time still spaces out the next one.
        m_store.set_code_attempts(email, code->attempts + 1);
        // This refusal has written something, so it must commit before it returns; otherwise the
        // failed attempt would not count and guessing would be unlimited.
        transaction.commit();
        return auth_error_response(request, CODE_REFUSED);
    }
    m_store.delete_code(email);
    // An account is created only here, after the code has proved that the caller can read mail for
    // the address.
    const auto user = find_or_create_user(email, "email");
    if (!user.ok())
        return auth_error_response(request, user.error());
    const IssuedSession session = open_session(user.value(), "otp");
    if (!transaction.commit())
        return auth_error_response(request, { 500, "unexpected_failure", "Database error" });
    return json_response(200, session_json(session));
}

// Looks up the user by address, creating one or recording the sign-in as needed. verify calls it
// inside its open transaction, so a new user is kept only if that commit succeeds.
Result<User, AuthError> AuthService::find_or_create_user(
    const std::string& email, const std::string& provider)
{
    const auto now_ms = static_cast<int64_t>(m_clock() * 1000);
    // Normalised here as well, so one address written in two ways cannot become two users whatever
    // the caller passes.
    const std::string address = lower(trim(email));
    if (!is_valid_email(address))
        return Result<User, AuthError>::failure(
            { 400, "validation_failed", "Unable to validate email address: invalid format" });
    auto user = m_store.find_user_by_email(address);
    if (!user)
        user = m_store.create_user(address, provider, now_ms);
    else
        m_store.record_sign_in(user->id, provider, now_ms);
    // Read again so that the result carries what was just written, such as the provider and the
    // time of this sign-in.
    if (user)
        user = m_store.find_user_by_id(user->id);
    // Covers both a user that could not be created and one that could not be read back.
    if (!user)
        return Result<User, AuthError>::failure({ 500, "unexpected_failure", "Database error" });
    return Result<User, AuthError>::success(*user);
}

// Starts a session and its chain of refresh tokens. It does not commit; that is left to the
// caller's transaction.
IssuedSession AuthService::open_session(const User& user, const std::string& method)
{
    const auto now = static_cast<int64_t>(m_clock());
    const std::string session_id = m_store.create_session(user.id, method, now);
    // The first token of a chain is random, and the later ones are derived from it by
    // successor_token.
    const std::string refresh_token = random_token(43);
    // Only the hash is stored, so a copy of the table gives no usable token. The empty parent
    // marks the start of the chain.
    m_store.insert_refresh_token(sha256_hex(refresh_token), session_id, "", now);
    return issue_tokens(user, Session { session_id, user.id, method, now }, refresh_token, now);
}

// Builds the answer for a session that already exists and writes nothing to the store, so token()
// can call it after its commit.
IssuedSession AuthService::issue_tokens(
    const User& user, const Session& session, const std::string& refresh_token, int64_t now) const
{
    const int64_t expires_at = now + m_config.token_lifetime_seconds;
    // check_access_token later reads "sub", "session_id" and "exp" by name, so these claims must
    // stay. The time in "amr" is when the session began and does not move with a refresh, whereas
    // "iat" does.
    const json claims = {
        { "iss", m_config.public_url + "/auth/v1" },
        { "sub", user.id },
        { "aud", "authenticated" },
        { "exp", expires_at },
        { "iat", now },
        { "email", user.email },
        { "phone", "" },
        { "app_metadata", { { "provider", user.provider }, { "providers", user.providers } } },
        { "user_metadata", json::object() },
        { "role", "authenticated" },
        { "aal", "aal1" },
        { "amr",
            json::array(
                { { { "method", session.amr_method }, { "timestamp", session.created_at } } }) },
        { "session_id", session.id },
        { "is_anonymous", false },
    };
    IssuedSession issued;
    issued.access_token = sign_jwt(claims, m_config.jwt_secret);
    issued.refresh_token = refresh_token;
    issued.expires_in = m_config.token_lifetime_seconds;
    issued.expires_at = expires_at;
    issued.user = user;
    return issued;
}

// Rotates refresh tokens: each use revokes the presented token and stores its successor. A revoked
// token is still accepted in two cases, a lost answer and a race between two refreshes; any other
// reuse ends the session.
HttpResponse AuthService::token(const HttpRequest& request)
{
    const double now = m_clock();
    // Checked before the limit, so a request of the wrong kind does not use up the client's
    // refresh budget.
    if (request.query_value("grant_type").value_or("") != "refresh_token")
        return auth_error_response(request, { 400, "validation_failed", "unsupported_grant_type" });
    // Overload answers 503: the client keeps its session through a retryable status, whereas
    // any 4xx on a refresh signs the user out.
    if (!m_token_limit.allow(client_key(request), now)) {
        auto response
            = auth_error_response(request, { 503, RATE_LIMITED.code, RATE_LIMITED.message });
        response.set_header("Retry-After", "10");
        return response;
    }
    const auto body = parse_body(request);
    if (!body.ok())
        return auth_error_response(request, body.error());
    const std::string presented = string_field(body.value(), "refresh_token");
    // Tokens issued here are far longer; a successor encodes 32 bytes. Text this short is turned
    // away without a query.
    if (presented.size() < 12)
        return auth_error_response(
            request, { 400, "validation_failed", "Refresh token is not valid" });

    const auto seconds = static_cast<int64_t>(now);
    Store::Transaction transaction(m_store);
    const auto token = m_store.find_refresh_token(sha256_hex(presented));
    if (!token)
        return auth_error_response(request, REFRESH_NOT_FOUND);
    const auto session = m_store.find_session(token->session_id);
    // The user is looked up only when there is a session to name one, so the optional is not read
    // while empty.
    const auto user = session ? m_store.find_user_by_id(session->user_id) : std::nullopt;
    if (!session || !user)
        return auth_error_response(
            request, { 400, "session_not_found", "Invalid Refresh Token: No Valid Session Found" });

    std::string next;
    if (!token->revoked) {
        next = successor_token(m_config.jwt_secret, presented);
        m_store.revoke_refresh_token(token->id, seconds);
        // The new row keeps the hash of the token it replaces. That link lets a later request
        // recognise the presented token as the direct parent of the current one.
        m_store.insert_refresh_token(sha256_hex(next), session->id, token->token_hash, seconds);
    } else {
        const auto active = m_store.active_refresh_token(session->id);
        // True when the presented token was replaced exactly once, so its successor has not been
        // used yet. This case has no time limit: a client that was offline for a day can still
        // recover.
        const bool parent_of_active = active && active->parent_hash == token->token_hash;
        // For a token last updated at second 1000 and an interval of 10, reuse is tolerated up to
        // 1009 and refused from 1010.
        const bool within_interval
            = seconds < token->updated_at + m_config.refresh_reuse_interval_seconds;
        if (active && parent_of_active) {
            // The client never stored the answer to its last refresh: give it the same successor.
            next = successor_token(m_config.jwt_secret, presented);
        } else if (active && within_interval) {
            // Two refreshes raced (two tabs); both end up on the session's current token, which
            // is recovered by walking the successors forward from the presented one.
            std::string candidate = presented;
            // If A was presented and C is current, the first step derives B, which does not match,
            // and the second derives C, which does. The bound of 64 steps ends the search when the
            // current token is not found along this chain.
            for (int step = 0; step < 64 && next.empty(); ++step) {
                candidate = successor_token(m_config.jwt_secret, candidate);
                if (sha256_hex(candidate) == active->token_hash)
                    next = candidate;
            }
        }
        if (next.empty()) {
            // Reuse of an old token: treat the family as stolen and end the whole session.
            m_store.delete_session(session->id);
            // Committed on this refusing path too, or the deletion of the session would be lost
            // along with the error answer.
            transaction.commit();
            return auth_error_response(request,
                { 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used" });
        }
    }
    if (!transaction.commit())
        return auth_error_response(request, { 500, "unexpected_failure", "Database error" });
    // Tokens are handed out only after the commit, so a client does not receive a refresh token
    // that the store failed to keep.
    return json_response(200, session_json(issue_tokens(*user, *session, next, seconds)));
}

// Checks the token itself, either from the cache or by verifying the signature, and then looks up
// its session in the store each time. That lookup makes a logout take effect at once, although the
// token has not expired.
Result<Caller, AuthService::TokenProblem> AuthService::check_access_token(
    const std::string& token, int64_t leeway_seconds) const
{
    using R = Result<Caller, TokenProblem>;
    if (token.empty())
        return R::failure(TokenProblem::Missing);
    const auto now = static_cast<int64_t>(m_clock());
    Caller caller;
    // The signature of the same text does not change, so it need not be computed again, but the
    // expiry must be compared on each call. With exp 4600 and a leeway of 30, the token passes at
    // 4629 and is refused at 4630.
    if (auto known = m_verified_tokens.find(token)) {
        // Signed and well formed when first seen; the expiry is checked as verify_jwt does.
        if (known->at("exp").get<double>() + static_cast<double>(leeway_seconds)
            <= static_cast<double>(now))
            return R::failure(TokenProblem::Expired);
        caller.claims = std::move(*known);
    } else {
        auto claims = verify_jwt(token, m_config.jwt_secret, now, leeway_seconds);
        if (!claims.ok())
            return R::failure(claims.error() == JwtError::Expired ? TokenProblem::Expired
                                                                  : TokenProblem::Invalid);
        // Reached only after successful verification, so a refused token does not enter the cache.
        m_verified_tokens.remember(token, claims.value(), static_cast<double>(now));
        caller.claims = std::move(claims.value());
    }
    caller.user_id = caller.claims.at("sub").get<std::string>();
    caller.session_id = caller.claims.at("session_id").get<std::string>();
    const auto session = m_store.find_session(caller.session_id);
    if (!session)
        return R::failure(TokenProblem::SessionGone);
    // The user named in the token must also be the owner of the stored session.
    if (session->user_id != caller.user_id)
        return R::failure(TokenProblem::Invalid);
    return R::success(std::move(caller));
}

// Turns the Authorization header into a caller, or into the HTTP error for the reason it failed:
// 401 when no bearer token was sent, 403 when one was sent but refused.
Result<Caller, AuthError> AuthService::authenticate(const HttpRequest& request) const
{
    using R = Result<Caller, AuthError>;
    const std::string authorization = request.header("Authorization").value_or("");
    std::string token;
    // "Bearer " has 7 characters and is matched in any case. Another scheme leaves the token empty
    // and ends in the 401 below.
    if (authorization.size() > 7 && lower(authorization.substr(0, 7)) == "bearer ")
        token = trim(authorization.substr(7));
    if (token.empty())
        return R::failure(
            { 401, "no_authorization", "This endpoint requires a valid Bearer token" });
    // No leeway here: a token is refused from the very second of its expiry.
    const auto caller = check_access_token(token, 0);
    if (caller.ok()) {
        if (!m_store.find_user_by_id(caller.value().user_id))
            return R::failure(
                { 403, "user_not_found", "User from sub claim in JWT does not exist" });
        return R::success(caller.value());
    }
    switch (caller.error()) {
    case TokenProblem::SessionGone:
        return R::failure(
            { 403, "session_not_found", "Session from session_id claim in JWT does not exist" });
    case TokenProblem::Expired:
        return R::failure({ 403, "bad_jwt",
            "invalid JWT: unable to parse or verify signature, token has invalid claims: token is "
            "expired" });
    default:
        return R::failure({ 403, "bad_jwt",
            "invalid JWT: unable to parse or verify signature, token is malformed or its signature "
            "is invalid" });
    }
}

HttpResponse AuthService::logout(const HttpRequest& request)
{
    const auto caller = authenticate(request);
    if (!caller.ok())
        return auth_error_response(request, caller.error());
    // A request without a scope signs the user out everywhere.
    const std::string scope = request.query_value("scope").value_or("global");
    Store::Transaction transaction(m_store);
    if (scope == "global") {
        // The second argument names a session to spare. It is empty here, so none is kept, while
        // the "others" scope passes the caller's own session.
        m_store.delete_sessions_of_user(caller.value().user_id, "");
    } else if (scope == "local") {
        m_store.delete_session(caller.value().session_id);
    } else if (scope == "others") {
        m_store.delete_sessions_of_user(caller.value().user_id, caller.value().session_id);
    } else {
        // Nothing has been changed at this point, so leaving without a commit loses nothing.
        return auth_error_response(
            request, { 400, "validation_failed", "Unsupported logout scope" });
    }
    if (!transaction.commit())
        return auth_error_response(request, { 500, "unexpected_failure", "Database error" });
    return HttpResponse::empty(204);
}

HttpResponse AuthService::user(const HttpRequest& request)
{
    const auto caller = authenticate(request);
    if (!caller.ok())
        return auth_error_response(request, caller.error());
    // The caller holds only the claims of the token, so the current record is read here. It is
    // tested again because the user may have been deleted since authenticate looked.
    const auto user = m_store.find_user_by_id(caller.value().user_id);
    if (!user)
        return auth_error_response(
            request, { 403, "user_not_found", "User from sub claim in JWT does not exist" });
    return json_response(200, user_json(*user));
}

} // namespace vantress::sync
