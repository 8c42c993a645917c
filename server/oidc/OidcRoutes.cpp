/*
 * Connects the provider sign-in flow to the HTTP service, the accounts and the database.
 * /authorize starts a flow, stores its state through StoredSignIns and gives the browser a binding
 * cookie; the callback finds the provider by that state and passes the answer and the cookie to
 * its SignIn, which can call open to create the user's session. The route handlers share one
 * SignInRoutes object. Its provider list is filled before the routes are registered and is not
 * changed afterwards, so requests read it without a lock.
 */
#include "OidcRoutes.h"

#include "Base64Url.h"
#include "SignIn.h"
#include "auth/RateLimiter.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <nlohmann/json.hpp>

namespace vantress::sync {

namespace {

    // An empty setting leaves the default of oidc::ProviderSettings in place. The name is
    // lowercased because authorize lowercases the provider it is asked for before comparing.
    oidc::ProviderSettings provider_settings(const std::string& name, const ProviderSettings& given)
    {
        oidc::ProviderSettings settings;
        settings.name = lower(name);
        settings.client_id = given.client_id;
        settings.client_secret = given.client_secret;
        if (!given.authorization_endpoint.empty())
            settings.authorization_endpoint = given.authorization_endpoint;
        if (!given.token_endpoint.empty())
            settings.token_endpoint = given.token_endpoint;
        if (!given.jwks_uri.empty())
            settings.jwks_uri = given.jwks_uri;
        if (!given.issuer.empty()) {
            // A configured issuer replaces the default list and is not added to it.
            settings.issuers = { given.issuer };
            // Google writes its issuer with and without the scheme.
            if (given.issuer == "https://accounts.google.com")
                settings.issuers.push_back("accounts.google.com");
        }
        return settings;
    }

    constexpr const char* BINDING_COOKIE = "vantress-sign-in";
    constexpr int64_t PENDING_SIGN_INS_PER_CLIENT = 16;

    // Looks through each Cookie header and returns the first match, or an empty string. In "a=1;
    // vantress-sign-in=xyz" the second pair starts with a space, which is removed before the
    // comparison.
    std::string cookie_value(const HttpRequest& request, const std::string& name)
    {
        const auto range = request.headers.equal_range("Cookie");
        for (auto entry = range.first; entry != range.second; ++entry) {
            const std::string& text = entry->second;
            size_t start = 0;
            while (start < text.size()) {
                // For the last pair find gives npos, which min turns into the text's length; start
                // then passes the end and the loop stops.
                const size_t end = std::min(text.find(';', start), text.size());
                std::string pair = text.substr(start, end - start);
                pair.erase(0, pair.find_first_not_of(' '));
                // The "=" is part of the comparison, so a cookie whose name merely begins with
                // this one does not match.
                if (pair.starts_with(name + "="))
                    return pair.substr(name.size() + 1);
                start = end + 1;
            }
        }
        return {};
    }

    // The provider's answer arrives in the query (GET) or, with response_mode=form_post, as a form.
    oidc::CallbackParams callback_params(const HttpRequest& request)
    {
        auto fields = request.query;
        if (request.method == "POST") {
            const auto parsed = parse_query(request.body);
            // Form fields go after the query fields, and the loop below keeps the last value of a
            // repeated name, so the form wins over the query.
            fields.insert(fields.end(), parsed.begin(), parsed.end());
        }
        oidc::CallbackParams params;
        // The binding is read from the cookie alone. A query or form field cannot supply it, so it
        // shows which browser brought the answer.
        params.browser_binding = cookie_value(request, BINDING_COOKIE);
        for (const auto& [name, value] : fields) {
            if (name == "state")
                params.state = value;
            else if (name == "code")
                params.code = value;
            else if (name == "error")
                params.error = value;
            else if (name == "error_description")
                params.error_description = value;
        }
        return params;
    }

    HttpResponse redirect(const std::string& location)
    {
        HttpResponse response = HttpResponse::empty(302);
        response.set_header("Location", location);
        // The address carries tokens: nobody along the way may keep it.
        response.set_header("Cache-Control", "no-store");
        response.set_header("Referrer-Policy", "no-referrer");
        return response;
    }

    // The sign-ins under way with one provider, kept in the store so that a sign-in started on
    // one service process can finish on another.
    class StoredSignIns final : public oidc::PendingSignIns {
    public:
        StoredSignIns(Store& store, std::string provider, SignInLimits limits, oidc::Clock clock)
            : m_store(store)
            , m_provider(std::move(provider))
            , m_limits(limits)
            , m_clock(std::move(clock))
        {
        }

        // Makes three separate random values: the nonce, the browser binding and the state. The
        // state is the lookup key and must keep to the characters and length that well_formed
        // accepts, or take would refuse it.
        std::pair<std::string, oidc::PendingSignIn> begin(
            std::string redirect_to, std::string client) override
        {
            // The fields are given by position: address, nonce, creation time, binding.
            // redirect_to has been moved from after this line, so the stored row takes it from
            // pending.
            oidc::PendingSignIn pending { std::move(redirect_to), oidc::random_token(32), m_clock(),
                oidc::random_token(32) };
            std::string state = oidc::random_token(32);
            m_store.add_sign_in({ state, m_provider, stored_client_key(client), pending.redirect_to,
                                    pending.nonce, pending.browser_binding, pending.created_at },
                m_limits);
            return { std::move(state), std::move(pending) };
        }

        // A malformed state and one the store does not return both give nullopt. The cutoff passed
        // to the store is the current time minus the lifetime: at 10000 with a lifetime of 600 it
        // is 9400.
        std::optional<oidc::PendingSignIn> take(const std::string& state) override
        {
            if (!well_formed(state))
                return std::nullopt;
            auto row
                = m_store.take_sign_in(state, m_provider, m_clock() - m_limits.lifetime_seconds);
            if (!row)
                return std::nullopt;
            return oidc::PendingSignIn { std::move(row->redirect_to), std::move(row->nonce),
                row->created_at, std::move(row->browser_binding) };
        }

        // Uses the same form check, provider name and cutoff as take, so the provider chosen in
        // the callback is the one whose take is asked for the same row.
        bool contains(const std::string& state) override
        {
            return well_formed(state)
                && m_store.has_sign_in(state, m_provider, m_clock() - m_limits.lifetime_seconds);
        }

    private:
        // States are made here from random bytes; anything else a callback brings (any bytes at
        // all, once percent-decoded) is not looked up.
        static bool well_formed(const std::string& state)
        {
            // Accepts the base64url alphabet, 1 to 128 characters. The lambda takes unsigned char
            // because isalnum is undefined for negative values.
            return !state.empty() && state.size() <= 128
                && std::all_of(state.begin(), state.end(),
                    [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
        }

        Store& m_store;
        std::string m_provider;
        SignInLimits m_limits;
        oidc::Clock m_clock;
    };

    // Owns one SignIn per enabled provider and answers both routes. It refers to the service's
    // AuthService and to the store, so both must outlive the registered handlers.
    class SignInRoutes {
    public:
        // The cookie attributes are built once, so setting and clearing the cookie use the same
        // path; a browser would not remove it under another one. Secure is added just for an https
        // address, since a browser may drop such a cookie over plain HTTP.
        SignInRoutes(Service& service, Store& store, const RateLimits& limits, bool secure_cookie,
            std::int64_t cookie_lifetime, oidc::Clock clock)
            : m_auth(service.auth())
            , m_store(store)
            , m_cookie_attributes("; Path=/auth/v1/callback; HttpOnly; SameSite=Lax"
                  + std::string(secure_cookie ? "; Secure" : ""))
            , m_cookie_lifetime(cookie_lifetime)
            , m_clock(std::move(clock))
            , m_authorize_limit(store, "authorize", limits.authorize_per_period,
                  static_cast<double>(limits.period_seconds), limits.burst)
        {
        }

        // The name must already be lowercase, because find compares exactly. The first provider
        // added is also the one that answers unknown states.
        void add(std::unique_ptr<oidc::SignIn> sign_in, std::string name)
        {
            m_providers.emplace_back(std::move(name), std::move(sign_in));
        }

        HttpResponse authorize(const HttpRequest& request)
        {
            // Anyone may start a sign-in, without a key: each one is remembered for a while.
            const std::string client = m_auth.client_key(request);
            // The limit comes before any other work, so a refused request does not start a flow.
            if (!m_authorize_limit.allow(client, static_cast<double>(m_clock())))
                return auth_error_response(
                    request, { 429, "over_request_rate_limit", "Request rate limit reached" });
            const std::string provider = request.query_value("provider").value_or("");
            const std::string redirect_to = request.query_value("redirect_to").value_or("");
            const std::string scopes = request.query_value("scopes").value_or("");
            oidc::SignIn* sign_in = find(lower(provider));
            if (!sign_in)
                return auth_error_response(request,
                    { 400, "validation_failed",
                        "Unsupported provider: provider " + provider + " could not be found" });
            const oidc::FlowAnswer answer
                = sign_in->authorize(lower(provider), redirect_to, scopes, client);
            // An empty location is how the flow reports a refusal; the status, code and message
            // then go into the error response.
            if (answer.location.empty())
                return auth_error_response(
                    request, { answer.status, answer.error_code, answer.message });
            // With skip_http_redirect=true the caller gets the address as JSON with status 200 and
            // must do the navigation itself. The cookie is set in both cases, as the callback
            // needs it either way.
            HttpResponse response = request.query_value("skip_http_redirect").value_or("") == "true"
                ? HttpResponse::json(200, nlohmann::json { { "url", answer.location } }.dump())
                : redirect(answer.location);
            response.set_header("Set-Cookie",
                std::string(BINDING_COOKIE) + "=" + answer.browser_binding
                    + "; Max-Age=" + std::to_string(m_cookie_lifetime) + m_cookie_attributes);
            return response;
        }

        HttpResponse callback(const HttpRequest& request)
        {
            const oidc::CallbackParams params = callback_params(request);
            // The state names the sign-in, and so the provider; an unknown one is answered by the
            // first provider, which sends the browser to the site with the error.
            oidc::SignIn* sign_in = m_providers.front().second.get();
            std::string name = m_providers.front().first;
            for (const auto& [provider, candidate] : m_providers) {
                if (candidate->knows_state(params.state)) {
                    sign_in = candidate.get();
                    name = provider;
                }
            }
            // open is handed over as a function, so the SignIn decides whether a session is
            // created; it runs within this call, while this object is alive.
            const oidc::FlowAnswer answer = sign_in->callback(
                params, [this](const oidc::ProviderIdentity& identity) { return open(identity); });
            if (!answer.detail.empty())
                std::cerr << "vantress-sync: sign-in with " << name << " refused: " << answer.detail
                          << std::endl;
            HttpResponse response = redirect(answer.location);
            // Max-Age=0 makes the browser drop the binding after any outcome, so a new attempt has
            // to go through authorize again.
            response.set_header(
                "Set-Cookie", std::string(BINDING_COOKIE) + "=; Max-Age=0" + m_cookie_attributes);
            return response;
        }

    private:
        oidc::SignIn* find(const std::string& name) const
        {
            for (const auto& [provider, sign_in] : m_providers) {
                if (provider == name)
                    return sign_in.get();
            }
            return nullptr;
        }

        // Finding or creating the user and opening the session share one transaction. Each failure
        // path leaves before a successful commit, and the tokens are returned after it, so the
        // browser does not get tokens for a session the database refused.
        Result<oidc::SessionGrant> open(const oidc::ProviderIdentity& identity)
        {
            try {
                Store::Transaction transaction(m_store);
                const auto user = m_auth.find_or_create_user(identity.email, identity.provider);
                if (!user.ok())
                    return Result<oidc::SessionGrant>::failure(user.error().message);
                const IssuedSession session = m_auth.open_session(user.value(), "oauth");
                if (!transaction.commit())
                    return Result<oidc::SessionGrant>::failure(
                        "the database refused the new session");
                return Result<oidc::SessionGrant>::success({ session.access_token,
                    session.refresh_token, session.expires_in, session.expires_at });
            } catch (const std::exception& error) {
                // The browser is still sent back, with the error, rather than left on a bare 500.
                return Result<oidc::SessionGrant>::failure(error.what());
            }
        }

        AuthService& m_auth;
        Store& m_store;
        std::string m_cookie_attributes;
        std::int64_t m_cookie_lifetime;
        oidc::Clock m_clock;
        RateLimiter m_authorize_limit;
        std::vector<std::pair<std::string, std::unique_ptr<oidc::SignIn>>> m_providers;
    };

} // namespace

// Stops at the first enabled provider with bad settings, before any route is registered, and main
// then refuses to start. Disabled providers are skipped without a check.
Result<Unit> add_sign_in_routes(Service& service, const Config& config, Store& store,
    std::shared_ptr<oidc::HttpFetch> fetch, oidc::Clock clock)
{
    // Used for the state lifetime alone. The sign_in settings below keep the same default, so the
    // cookie lasts as long as the stored state it belongs to.
    const oidc::SignInSettings defaults;
    auto routes = std::make_shared<SignInRoutes>(service, store, config.rate_limits,
        config.public_url.starts_with("https://"), defaults.state_lifetime, clock);
    std::string callback_url = config.public_url;
    // Trailing slashes are removed so the callback address has no "//" before the path; providers
    // compare it with the registered address character by character.
    while (callback_url.ends_with('/'))
        callback_url.pop_back();
    callback_url += "/auth/v1/callback";
    bool any = false;
    for (const auto& [name, given] : config.providers) {
        if (!given.enabled)
            continue;
        const oidc::ProviderSettings settings = provider_settings(name, given);
        // Checks the merged settings, with defaults filled in, while the error uses the name as
        // the configuration spells it.
        const auto checked = oidc::check_provider_settings(settings);
        if (!checked.ok())
            return Result<Unit>::failure("providers." + name + ": " + checked.error());
        oidc::SignInSettings sign_in { settings, callback_url,
            { config.site_url, config.redirect_allow_list } };
        const SignInLimits limits { sign_in.state_lifetime,
            static_cast<int64_t>(sign_in.max_pending), PENDING_SIGN_INS_PER_CLIENT };
        // Each provider gets its own StoredSignIns over the shared store, under its lowercased
        // name, so that knows_state can tell the providers apart in the callback.
        routes->add(std::make_unique<oidc::SignIn>(sign_in, fetch, clock,
                        std::make_shared<StoredSignIns>(store, settings.name, limits, clock)),
            settings.name);
        any = true;
    }
    if (any) {
        // The handlers hold copies of the shared pointer, which keep SignInRoutes alive after this
        // function returns. No API key is asked for because the browser arrives here by redirect
        // from the provider and cannot add one.
        service.add_route(
            "GET", "/auth/v1/callback",
            [routes](const HttpRequest& request) { return routes->callback(request); },
            ApiKey::NotRequired);
        service.add_route(
            "POST", "/auth/v1/callback",
            [routes](const HttpRequest& request) { return routes->callback(request); },
            ApiKey::NotRequired);
    }
    // Without an enabled provider /authorize still answers, as the hosted service does, with the
    // error the user sees.
    service.add_route(
        "GET", "/auth/v1/authorize",
        [routes](const HttpRequest& request) { return routes->authorize(request); },
        ApiKey::NotRequired);
    return Result<Unit>::success({});
}

} // namespace vantress::sync
