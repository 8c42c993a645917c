/*
 * Runs a browser through an OpenID Connect code sign-in in two requests that share one pending
 * record. authorize stores the resolved return address, nonce and browser binding under a fresh
 * state and builds the provider's address. callback takes that record back, checks the browser,
 * trades the code for tokens, verifies the ID token and only then asks the caller's SessionOpener
 * for a session. Once a state has been redeemed, failures go back to the stored return address;
 * before that, only the site address can be used.
 */
#include "SignIn.h"
#include "common/Host.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <openssl/crypto.h>

namespace vantress::oidc {

namespace {

    using json = nlohmann::json;

    // Accepts 1 to 200 characters from a fixed set without spaces or commas, so a word cannot
    // smuggle a second scope into the joined text. The unsigned char parameter matters because
    // std::isalnum is undefined for negative values.
    bool is_scope_word(const std::string& word)
    {
        return !word.empty() && word.size() <= 200
            && std::all_of(word.begin(), word.end(), [](unsigned char character) {
                   return std::isalnum(character) || character == '.' || character == '_'
                       || character == ':' || character == '/' || character == '-';
               });
    }

    // The defaults come first and cannot be removed by a request; unusable and repeated words are
    // dropped silently. With defaults openid, email and profile, a request for "email,calendar"
    // gives "openid email profile calendar".
    std::string scope_text(const std::vector<std::string>& defaults, const std::string& requested)
    {
        std::vector<std::string> scopes = defaults;
        size_t start = 0;
        while (start <= requested.size()) {
            // After the last separator find_first_of gives npos, which min turns into the text's
            // size; start then becomes size + 1 and ends the loop. An empty request makes one pass
            // with an empty word, which is_scope_word rejects.
            const size_t end = std::min(requested.find_first_of(" ,", start), requested.size());
            const std::string word = requested.substr(start, end - start);
            if (is_scope_word(word)
                && std::find(scopes.begin(), scopes.end(), word) == scopes.end())
                scopes.push_back(word);
            start = end + 1;
        }
        std::string text;
        for (const auto& scope : scopes)
            text += (text.empty() ? "" : " ") + scope;
        return text;
    }

    // The provider's own error word, when it is one; anything else reads as a server error.
    std::string oauth_error_word(const std::string& error)
    {
        const bool plain = !error.empty() && error.size() <= 64
            && std::all_of(error.begin(), error.end(), [](unsigned char character) {
                   return std::islower(character) || character == '_';
               });
        return plain ? error : "server_error";
    }

    // Compares without revealing through timing where the first difference lies. The sizes must be
    // compared first, because CRYPTO_memcmp reads left.size() bytes from both sides.
    bool constant_time_equal(const std::string& left, const std::string& right)
    {
        return left.size() == right.size()
            && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
    }

    bool claim_is_true(const json& claims, const char* name)
    {
        const auto found = claims.find(name);
        if (found == claims.end())
            return false;
        // Some providers write the boolean as text.
        return (found->is_boolean() && found->get<bool>())
            || (found->is_string() && found->get<std::string>() == "true");
    }

    // A missing claim and one that is not a string both come back as empty text, so callers need
    // only test for empty.
    std::string text_claim(const json& claims, const char* name)
    {
        const auto found = claims.find(name);
        return found != claims.end() && found->is_string() ? found->get<std::string>()
                                                           : std::string();
    }

} // namespace

// Reports the first problem found, in words that name the provider. authorize also calls this on
// each request for a matching provider, so incomplete settings give an error answer and no state
// is stored.
Result<Unit> check_provider_settings(const ProviderSettings& provider)
{
    if (provider.client_id.empty() || provider.client_secret.empty())
        return Result<Unit>::failure(
            "sign-in with " + provider.name + " needs its client id and client secret");
    for (const auto* endpoint :
        { &provider.authorization_endpoint, &provider.token_endpoint, &provider.jwks_uri }) {
        // An address url_origin cannot parse is refused like a plain http one; http passes only
        // when is_loopback_host accepts the host.
        const auto origin = url_origin(*endpoint);
        if (!origin
            || (origin->scheme != "https"
                && !(origin->scheme == "http" && is_loopback_host(origin->host))))
            return Result<Unit>::failure("the " + provider.name + " endpoint \"" + *endpoint
                + "\" must be an https address");
    }
    // callback passes this list to verify_id_token as the expected issuers.
    if (provider.issuers.empty())
        return Result<Unit>::failure("sign-in with " + provider.name + " needs its issuer");
    return Result<Unit>::success({});
}

// The initializers read m_settings and m_fetch, not the parameters, which have already been moved
// from. This relies on the declaration order in the class: m_states and m_keys must stay below the
// members they use.
SignIn::SignIn(SignInSettings settings, std::shared_ptr<HttpFetch> fetch, Clock clock,
    std::shared_ptr<PendingSignIns> states)
    : m_settings(std::move(settings))
    , m_fetch(std::move(fetch))
    , m_clock(clock)
    , m_states(states ? std::move(states)
                      : std::make_shared<StateStore>(
                          m_settings.state_lifetime, m_settings.max_pending, clock))
    , m_keys(*m_fetch, m_settings.provider.jwks_uri, clock)
{
}

FlowAnswer SignIn::authorize(const std::string& provider, const std::string& redirect_to,
    const std::string& scopes, const std::string& client)
{
    const ProviderSettings& settings = m_settings.provider;
    // Only the requested name is lowered, so "Google" finds "google" and the configured name has
    // to be lower case itself.
    if (provider.empty() || lower(provider) != settings.name) {
        return { 400, {}, "validation_failed",
            "Unsupported provider: provider " + provider + " could not be found",
            "unsupported provider", {} };
    }
    if (!check_provider_settings(settings).ok())
        return { 400, {}, "validation_failed", "Unsupported provider: provider is not enabled",
            "provider not configured", {} };

    // The return address is resolved before it is stored, so callback can use the stored one
    // without consulting the policy again.
    auto [state, pending] = m_states->begin(m_settings.redirects.resolve(redirect_to), client);
    const std::string& endpoint = settings.authorization_endpoint;
    const FormFields query {
        { "client_id", settings.client_id },
        { "redirect_uri", m_settings.callback_url },
        { "response_type", "code" },
        { "scope", scope_text(settings.scopes, scopes) },
        { "state", state },
        { "nonce", pending.nonce },
    };
    // The status keeps its default of 302. The binding goes to the caller for the cookie, and
    // callback later compares that cookie with the stored copy.
    FlowAnswer answer;
    answer.browser_binding = pending.browser_binding;
    // An endpoint that already has a query is extended with "&", since a second "?" would not
    // start a new one.
    answer.location
        = endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + form_encode(query);
    return answer;
}

// Failures are redirects too: the browser gets the error in its address, while detail travels
// separately in the answer for the log.
FlowAnswer SignIn::fail(const std::string& return_to, const std::string& error,
    const std::string& error_code, const std::string& description, std::string detail) const
{
    FlowAnswer answer;
    answer.location = error_redirect(return_to, error, error_code, description);
    answer.error_code = error_code;
    answer.message = description;
    answer.detail = std::move(detail);
    return answer;
}

// The order of checks matters: state, browser, provider error, code, token exchange, ID token,
// e-mail, session. Each step relies on the ones before it, and the first failure ends the sign-in.
FlowAnswer SignIn::callback(const CallbackParams& params, const SessionOpener& open_session)
{
    // No return address is known until the state is redeemed, so the first two failures go to the
    // site address, passed through resolve to drop any fragment.
    const std::string site = m_settings.redirects.resolve(m_settings.redirects.site_url);
    if (params.state.empty())
        return fail(site, "invalid_request", "bad_oauth_callback", "OAuth state parameter missing",
            "callback without state");
    // Taking the record uses up the state, so a repeated callback with the same state fails here.
    // The cookie can only be checked afterwards, because the value to compare with is in the
    // record.
    const auto pending = m_states->take(params.state);
    if (!pending)
        return fail(site, "invalid_request", "bad_oauth_state", "OAuth callback with invalid state",
            "unknown, used or expired state");
    const std::string& return_to = pending->redirect_to;
    const std::string& provider = m_settings.provider.name;
    if (!constant_time_equal(params.browser_binding, pending->browser_binding))
        return fail(return_to, "invalid_request", "bad_oauth_state",
            "OAuth callback from another browser", "state without its browser's cookie");

    if (!params.error.empty()) {
        // The provider's text ends up in the redirect address, so it is cut to 300 characters.
        const std::string description = params.error_description.empty()
            ? "The sign-in with " + provider + " was not completed"
            : params.error_description.substr(0, 300);
        return fail(return_to, oauth_error_word(params.error), "bad_oauth_callback", description,
            "the provider answered " + oauth_error_word(params.error));
    }
    if (params.code.empty())
        return fail(return_to, "invalid_request", "bad_oauth_callback",
            "OAuth callback with missing authorization code", "callback without code");

    const ProviderSettings& settings = m_settings.provider;
    // OAuth requires redirect_uri to equal the one sent with the authorization request, so both
    // methods use callback_url.
    const auto exchanged = m_fetch->post_form(settings.token_endpoint,
        {
            { "grant_type", "authorization_code" },
            { "code", params.code },
            { "redirect_uri", m_settings.callback_url },
            { "client_id", settings.client_id },
            { "client_secret", settings.client_secret },
        });
    const std::string exchange_failed = "Unable to exchange external code";
    if (!exchanged.ok())
        return fail(return_to, "server_error", "unexpected_failure", exchange_failed,
            "token endpoint unreachable: " + exchanged.error());
    if (exchanged.value().status != 200)
        return fail(return_to, "server_error", "unexpected_failure", exchange_failed,
            "token endpoint answered " + std::to_string(exchanged.value().status));
    // The false argument makes malformed JSON give a discarded value and not an exception; it is
    // no object, so it ends up as a missing ID token below.
    const json tokens = json::parse(exchanged.value().body, nullptr, false);
    const std::string id_token = tokens.is_object() ? text_claim(tokens, "id_token") : "";
    if (id_token.empty())
        return fail(return_to, "server_error", "unexpected_failure", exchange_failed,
            "token endpoint gave no ID token");

    // The nonce comes from the pending record, which ties the ID token to the sign-in authorize
    // started.
    const IdTokenExpectations expected { settings.issuers, settings.client_id, pending->nonce,
        m_clock() };
    const auto claims = verify_id_token(
        id_token, [this](const std::string& key_id) { return m_keys.key(key_id); }, expected);
    if (!claims.ok())
        return fail(return_to, "server_error", "bad_oauth_callback",
            "Unable to verify the sign-in with " + provider, "ID token refused: " + claims.error());

    // Lowered here so that open_session sees one spelling whatever case the provider uses.
    const std::string email = lower(text_claim(claims.value(), "email"));
    if (email.empty())
        return fail(return_to, "server_error", "unexpected_failure",
            "Error getting user email from external provider", "ID token without e-mail");
    if (!claim_is_true(claims.value(), "email_verified"))
        return fail(return_to, "access_denied", "provider_email_needs_verification",
            "Unverified email with " + provider, "e-mail not verified by the provider");

    // Tokens the provider left out become empty strings. The whole claims object goes along, so
    // open_session can read more than the named fields.
    ProviderIdentity identity { provider, text_claim(claims.value(), "sub"), email, claims.value(),
        text_claim(tokens, "access_token"), text_claim(tokens, "refresh_token") };
    const auto session = open_session(identity);
    if (!session.ok())
        return fail(return_to, "server_error", "unexpected_failure",
            "Database error saving new user", "cannot open a session: " + session.error());
    FlowAnswer answer;
    answer.location = success_redirect(
        return_to, session.value(), identity.provider_token, identity.provider_refresh_token);
    return answer;
}

std::string success_redirect(const std::string& return_to, const SessionGrant& session,
    const std::string& provider_token, const std::string& provider_refresh_token)
{
    // Fields are added in key order, so a new one belongs at its sorted place;
    // provider_refresh_token sorts before provider_token and is left out when empty.
    FormFields fields {
        { "access_token", session.access_token },
        { "expires_at", std::to_string(session.expires_at) },
        { "expires_in", std::to_string(session.expires_in) },
    };
    if (!provider_refresh_token.empty())
        fields.emplace_back("provider_refresh_token", provider_refresh_token);
    fields.emplace_back("provider_token", provider_token);
    fields.emplace_back("refresh_token", session.refresh_token);
    fields.emplace_back("sb", "");
    fields.emplace_back("token_type", "bearer");
    // Browsers do not send the fragment to the server, which keeps the tokens out of request
    // lines.
    return return_to.substr(0, return_to.find('#')) + "#" + form_encode(fields);
}

std::string error_redirect(const std::string& return_to, const std::string& error,
    const std::string& error_code, const std::string& description)
{
    // The old fragment is cut off first, so a "?" inside it is not mistaken for the start of a
    // query.
    const std::string address = return_to.substr(0, return_to.find('#'));
    const size_t question = address.find('?');
    std::string query;
    if (question != std::string::npos) {
        // The return address's own parameters stay, but never a second error.
        const std::string own = address.substr(question + 1);
        size_t start = 0;
        while (start < own.size()) {
            const size_t end = std::min(own.find('&', start), own.size());
            const std::string piece = own.substr(start, end - start);
            const std::string name = piece.substr(0, piece.find('='));
            if (!piece.empty() && name != "error" && name != "error_code"
                && name != "error_description")
                query += piece + "&";
            start = end + 1;
        }
    }
    const FormFields fields {
        { "error", error },
        { "error_code", error_code },
        { "error_description", description },
    };
    FormFields fragment = fields;
    fragment.emplace_back("sb", "");
    // Without a query, question is npos and substr returns the whole address. The error is written
    // to both query and fragment, so server and page script can each read it.
    return address.substr(0, question) + "?" + query + form_encode(fields) + "#"
        + form_encode(fragment);
}

} // namespace vantress::oidc
