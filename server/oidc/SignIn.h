#pragma once

#include "HttpFetch.h"
#include "IdToken.h"
#include "RedirectPolicy.h"
#include "StateStore.h"
#include "common/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantress::oidc {

// One OpenID Connect provider. The defaults are Google's published endpoints; the client id and
// secret have none and come from the service's settings.
struct ProviderSettings {
    std::string name = "google";
    std::string client_id;
    std::string client_secret;
    std::string authorization_endpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string token_endpoint = "https://oauth2.googleapis.com/token";
    std::string jwks_uri = "https://www.googleapis.com/oauth2/v3/certs";
    std::vector<std::string> issuers = { "https://accounts.google.com", "accounts.google.com" };
    std::vector<std::string> scopes = { "openid", "email", "profile" };
};

struct SignInSettings {
    ProviderSettings provider;
    std::string callback_url; // this service's /auth/v1/callback as the provider reaches it
    RedirectPolicy redirects;
    std::int64_t state_lifetime = 600;
    size_t max_pending = 10000;
};

// The client id and secret are set, and every endpoint is https (plain http only on loopback, for
// a provider running beside the service), so that the secret and the codes never cross the
// network in the clear.
Result<Unit> check_provider_settings(const ProviderSettings& provider);

// What the provider vouches for, after every check.
struct ProviderIdentity {
    std::string provider;
    std::string subject;
    std::string email; // lower case, verified by the provider
    nlohmann::json claims; // the whole ID token payload, for the user's metadata
    std::string provider_token;
    std::string provider_refresh_token;
};

struct SessionGrant {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_in = 0;
    std::int64_t expires_at = 0;
};

// Finds or creates the user of the identity and opens a session for it.
using SessionOpener = std::function<Result<SessionGrant>(const ProviderIdentity&)>;

struct CallbackParams {
    std::string state;
    std::string code;
    std::string error;
    std::string error_description;
    std::string browser_binding; // the cookie set by /authorize
};

// A redirect (status 302, `location`) or, for a request that cannot even name where to return,
// an error answer (`status`, `error_code`, `message`). `detail` says what went wrong for the
// service's log; it never holds a token, code or secret.
struct FlowAnswer {
    int status = 302;
    std::string location;
    std::string error_code;
    std::string message;
    std::string detail;
    std::string browser_binding; // for the cookie, when a sign-in starts
};

class SignIn {
public:
    // The sign-ins under way are kept in `states`, or in this process's memory when none is given.
    SignIn(SignInSettings settings, std::shared_ptr<HttpFetch> fetch, Clock clock = system_seconds,
        std::shared_ptr<PendingSignIns> states = nullptr);

    // GET /authorize: remembers a one-time state for the allowed return address and sends the
    // browser to the provider. `client` (its address) bounds how many sign-ins one client holds.
    FlowAnswer authorize(const std::string& provider, const std::string& redirect_to,
        const std::string& scopes, const std::string& client = {});

    // GET or POST /callback: redeems the provider's code, checks its ID token and sends the
    // browser back with the new session in the address fragment, or with the error.
    FlowAnswer callback(const CallbackParams& params, const SessionOpener& open_session);

    // Whether `state` is a sign-in under way here, without using it up.
    bool knows_state(const std::string& state) { return m_states->contains(state); }

private:
    FlowAnswer fail(const std::string& return_to, const std::string& error,
        const std::string& error_code, const std::string& description, std::string detail) const;

    SignInSettings m_settings;
    std::shared_ptr<HttpFetch> m_fetch;
    Clock m_clock;
    std::shared_ptr<PendingSignIns> m_states;
    KeySetCache m_keys;
};

// `<return_to>#access_token=…&expires_at=…&…&token_type=bearer`, keys in sorted order.
std::string success_redirect(const std::string& return_to, const SessionGrant& session,
    const std::string& provider_token, const std::string& provider_refresh_token);

// `<return_to>?error=…&error_code=…&error_description=…#error=…&…&sb=`, keeping the return
// address's own query.
std::string error_redirect(const std::string& return_to, const std::string& error,
    const std::string& error_code, const std::string& description);

} // namespace vantress::oidc
