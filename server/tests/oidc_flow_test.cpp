/*
 * Drives a complete sign-in through SignIn against an in-process provider, with no HTTP service
 * around it. A test calls authorize, lets the fixture play the browser's visit to the provider,
 * then hands the returned parameters to callback, which redeems the code over loopback HTTP and
 * answers with a redirect. The fixture holds the provider, a clock offset and the identities given
 * to the session opener, so a test can check both where the browser goes and whether a session was
 * opened. authorize and callback must run on the same SignIn object, because the state one issues
 * is what the other accepts.
 */
#include "SignIn.h"
#include "oidc_fake_provider.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace vantress;
using namespace vantress::oidc;
using json = nlohmann::json;

namespace {

constexpr const char* SITE = "https://plan.example.org";
// Nothing listens here: the fixture reads the parameters off the redirect to this address and
// passes them to callback itself.
constexpr const char* CALLBACK = "https://sync.example.org/auth/v1/callback";

// httplib decodes percent escapes and plus signs on the way. Its Params is a multimap, so a name
// that occurs twice collapses here to its last value.
std::map<std::string, std::string> form_params(const std::string& text)
{
    std::map<std::string, std::string> params;
    httplib::Params parsed;
    httplib::detail::parse_query_text(text, parsed);
    for (const auto& [name, value] : parsed)
        params[name] = value;
    return params;
}

std::map<std::string, std::string> query_of(const std::string& url)
{
    const std::string without_fragment = url.substr(0, url.find('#'));
    const size_t question = without_fragment.find('?');
    return question == std::string::npos ? std::map<std::string, std::string> {}
                                         : form_params(without_fragment.substr(question + 1));
}

std::map<std::string, std::string> fragment_of(const std::string& url)
{
    const size_t hash = url.find('#');
    return hash == std::string::npos ? std::map<std::string, std::string> {}
                                     : form_params(url.substr(hash + 1));
}

class SignInFlow : public ::testing::Test {
protected:
    // The clock goes in as a function that reads skew at each call, so a test can move time after
    // sign_in has been built.
    SignInFlow()
        : sign_in(settings(), std::make_shared<CurlFetch>(5000), [this] { return clock(); })
    {
    }

    SignInSettings settings() const
    {
        return { provider.settings(), CALLBACK, { SITE, { "http://localhost:*/**" } }, 600, 100 };
    }

    std::int64_t clock() const { return system_seconds() + skew; }

    // What the browser does between /authorize and /callback: visits the provider, which
    // approves at once and answers with a redirect to the callback.
    CallbackParams visit_provider(const std::string& location)
    {
        // The client below takes a path, so the provider's base is cut off the location. The
        // location must therefore begin with that base.
        const std::string prefix = provider.base_url();
        EXPECT_TRUE(location.starts_with(prefix + "/authorize?")) << location;
        httplib::Client browser(prefix);
        // httplib does not follow redirects unless told to, which is why the 302 and its Location
        // can be read here.
        const auto answer = browser.Get(location.substr(prefix.size()));
        // ASSERT macros return without a value and do not compile in a function with a result.
        // EXPECT lets the code run on, so the next lines have to cope with a null answer.
        EXPECT_TRUE(answer && answer->status == 302);
        const std::string back = answer ? answer->get_header_value("Location") : "";
        EXPECT_TRUE(back.starts_with(std::string(CALLBACK) + "?")) << back;
        const auto params = query_of(back);
        // A parameter the provider left out becomes an empty string, so on success error and
        // error_description are empty.
        const auto value = [&](const char* name) {
            const auto found = params.find(name);
            return found == params.end() ? std::string() : found->second;
        };
        return { value("state"), value("code"), value("error"), value("error_description") };
    }

    // Takes the place of creating a real session. The access token is built from the e-mail, so
    // finding it in a redirect proves that the identity from the ID token got this far. The
    // function captures the fixture and must not outlive it.
    SessionOpener opener()
    {
        return [this](const ProviderIdentity& identity) {
            identities.push_back(identity);
            return Result<SessionGrant>::success(
                { "access-for-" + identity.email, "refresh-1", 3600, clock() + 3600 });
        };
    }

    FlowAnswer sign_in_from(const std::string& redirect_to)
    {
        const FlowAnswer started = sign_in.authorize("google", redirect_to, "");
        EXPECT_EQ(started.status, 302);
        return sign_in.callback(visit_provider(started.location), opener());
    }

    // Must stay declared before sign_in: members are built in declaration order, and the
    // constructor calls settings(), which asks the provider for its addresses.
    fake::FakeProvider provider;
    // Seconds added to the system time as sign_in and opener see it.
    std::int64_t skew = 0;
    SignIn sign_in;
    // Gains one entry per call of the opener's function, so its size is the number of sessions
    // opened through it.
    std::vector<ProviderIdentity> identities;
};

} // namespace

TEST_F(SignInFlow, SendsTheBrowserToTheProviderWithAFreshStateAndNonce)
{
    const FlowAnswer first = sign_in.authorize("google", "http://localhost:5173/app", "");
    // The capital letter is deliberate: reading state and nonce from this answer below works only
    // if the provider's name is matched without regard to case.
    const FlowAnswer second = sign_in.authorize("Google", "http://localhost:5173/app", "");
    ASSERT_EQ(first.status, 302);
    const auto query = query_of(first.location);
    EXPECT_EQ(query.at("client_id"), fake::FakeProvider::CLIENT_ID);
    EXPECT_EQ(query.at("redirect_uri"), CALLBACK);
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("scope"), "openid email profile");
    // The browser carries this address, so a secret in it would be open to the user and to the
    // browser's history.
    EXPECT_EQ(query.count("client_secret"), 0u);
    EXPECT_NE(query.at("state"), query_of(second.location).at("state"));
    EXPECT_NE(query.at("nonce"), query_of(second.location).at("nonce"));
}

TEST_F(SignInFlow, ReturnsTheNewSessionInTheFragmentOfTheAllowedAddress)
{
    const FlowAnswer done = sign_in_from("http://localhost:5173/app");
    ASSERT_EQ(done.status, 302) << done.detail;
    ASSERT_TRUE(done.location.starts_with("http://localhost:5173/app#")) << done.location;
    const auto fragment = fragment_of(done.location);
    EXPECT_EQ(fragment.at("access_token"), "access-for-ada.lovelace@example.org");
    EXPECT_EQ(fragment.at("refresh_token"), "refresh-1");
    EXPECT_EQ(fragment.at("expires_in"), "3600");
    EXPECT_EQ(fragment.at("token_type"), "bearer");
    // The opener grants no such token; it has to come from the provider's answer and be passed
    // along.
    EXPECT_EQ(fragment.at("provider_token"), "ya29.provider-access");
    // Browsers do not send the fragment to a server, so tokens placed there stay out of request
    // logs. In the query they would not.
    EXPECT_TRUE(query_of(done.location).empty());

    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(identities[0].provider, "google");
    EXPECT_EQ(identities[0].subject, "110248495921238986420");
    EXPECT_EQ(identities[0].claims.at("name"), "Ada Lovelace");

    // A second sign-in uses the key set fetched by the first.
    EXPECT_EQ(
        sign_in_from(SITE + std::string("/app")).location.find(std::string(SITE) + "/app#"), 0u);
    EXPECT_EQ(provider.key_set_fetches(), 1);
}

TEST_F(SignInFlow, SendsTokensForAnAddressOffTheAllowListToTheSiteInstead)
{
    // The sign-in itself still succeeds; just the destination is replaced.
    const FlowAnswer done = sign_in_from("https://evil.example.com/app");
    EXPECT_TRUE(done.location.starts_with(std::string(SITE) + "#access_token=")) << done.location;
}

TEST_F(SignInFlow, RefusesAStateThatIsMissingUsedOrExpired)
{
    const FlowAnswer started = sign_in.authorize("google", "http://localhost:5173/app", "");
    const CallbackParams params = visit_provider(started.location);
    ASSERT_TRUE(
        sign_in.callback(params, opener()).location.find("#access_token=") != std::string::npos);

    // The address to return to was kept with the state. Once the state is used up that address is
    // gone too, so this error goes to SITE and not to the localhost address.
    const FlowAnswer replayed = sign_in.callback(params, opener());
    EXPECT_EQ(replayed.error_code, "bad_oauth_state");
    EXPECT_TRUE(replayed.location.starts_with(std::string(SITE) + "?error=invalid_request"))
        << replayed.location;

    // No state at all is reported as a malformed callback, with another code than a state that is
    // unknown or used.
    CallbackParams missing = params;
    missing.state.clear();
    EXPECT_EQ(sign_in.callback(missing, opener()).error_code, "bad_oauth_callback");

    const FlowAnswer late_start = sign_in.authorize("google", "http://localhost:5173/app", "");
    const CallbackParams late = visit_provider(late_start.location);
    // Set after the visit, so the state was begun at the real time and callback sees it 601
    // seconds old, one past its lifetime.
    skew = 601;
    EXPECT_EQ(sign_in.callback(late, opener()).error_code, "bad_oauth_state");
    // The single entry comes from the first callback; the three refused ones never reached the
    // opener.
    EXPECT_EQ(identities.size(), 1u);
}

TEST_F(SignInFlow, SendsTheBrowserBackWithTheErrorWhenTheSignInFails)
{
    // arrange prepares the provider before the browser's visit, and change alters the parameters
    // it brought back. A case thus fails either inside the ID token or in the callback itself.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<void(CallbackParams&)> change;
        const char* error;
        const char* error_code;
    } cases[] = {
        { "the user declined", [] {},
            [](CallbackParams& params) {
                // The provider approves in this test, so the callback of a user who cancels is put
                // together by hand: an OAuth error and no code.
                params.code.clear();
                params.error = "access_denied";
                params.error_description = "The user denied access";
            },
            "access_denied", "bad_oauth_callback" },
        { "no code", [] {}, [](CallbackParams& params) { params.code.clear(); }, "invalid_request",
            "bad_oauth_callback" },
        { "code the provider does not know", [] {},
            [](CallbackParams& params) { params.code = "forged"; }, "server_error",
            "unexpected_failure" },
        { "ID token for another sign-in",
            [this] {
                // Edits are applied before signing, so the signature is valid and the nonce alone
                // is wrong.
                provider.set_id_token_edit([](json&, json& claims) { claims["nonce"] = "other"; });
            },
            [](CallbackParams&) {}, "server_error", "bad_oauth_callback" },
        { "expired ID token",
            [this] {
                provider.set_id_token_edit([](json&, json& claims) {
                    // One hour before the issue time, which is far outside a small clock leeway:
                    // issued at 10000, expired at 6400.
                    claims["exp"] = claims["iat"].get<std::int64_t>() - 3600;
                });
            },
            [](CallbackParams&) {}, "server_error", "bad_oauth_callback" },
        { "ID token signed with an unpublished key",
            [this] { provider.sign_with_unpublished_key(true); }, [](CallbackParams&) {},
            "server_error", "bad_oauth_callback" },
        { "unverified e-mail",
            [this] {
                // The token is genuine, so this counts as access denied with a code of its own,
                // and not as a server error.
                provider.set_id_token_edit(
                    [](json&, json& claims) { claims["email_verified"] = false; });
            },
            [](CallbackParams&) {}, "access_denied", "provider_email_needs_verification" },
        { "no e-mail",
            [this] {
                // Here the token passes verification and the sign-in fails for lack of an address,
                // hence a different code from the cases above with a bad token.
                provider.set_id_token_edit([](json&, json& claims) { claims.erase("email"); });
            },
            [](CallbackParams&) {}, "server_error", "unexpected_failure" },
    };
    for (const auto& test : cases) {
        // Edit and key choice stay in the provider until replaced. Without this reset a case would
        // inherit the fault of the one before it.
        provider.set_id_token_edit({});
        provider.sign_with_unpublished_key(false);
        test.arrange();
        const FlowAnswer started = sign_in.authorize("google", "http://localhost:5173/app", "");
        CallbackParams params = visit_provider(started.location);
        test.change(params);
        const FlowAnswer done = sign_in.callback(params, opener());
        EXPECT_EQ(done.status, 302) << test.name;
        EXPECT_TRUE(done.location.starts_with("http://localhost:5173/app?error=")) << test.name;
        // Indexing the temporary map yields an empty string for a missing name, so the check fails
        // with the case's name and does not throw.
        EXPECT_EQ(query_of(done.location)["error"], test.error) << test.name;
        EXPECT_EQ(query_of(done.location)["error_code"], test.error_code) << test.name;
        EXPECT_FALSE(query_of(done.location)["error_description"].empty()) << test.name;
        // The same error code has to be in the fragment as well, where the client looks for it.
        EXPECT_EQ(fragment_of(done.location)["error_code"], test.error_code) << test.name;
        EXPECT_EQ(fragment_of(done.location).count("access_token"), 0u) << test.name;
    }
    EXPECT_TRUE(identities.empty());
}

TEST_F(SignInFlow, ReportsAFailedSessionWithoutTokens)
{
    const FlowAnswer started = sign_in.authorize("google", "http://localhost:5173/app", "");
    const FlowAnswer done = sign_in.callback(visit_provider(started.location),
        [](const ProviderIdentity&) { return Result<SessionGrant>::failure("disk full"); });
    EXPECT_EQ(done.error_code, "unexpected_failure");
    EXPECT_EQ(done.location.find("access_token"), std::string::npos);
    // Passes when detail does contain the text: the cause is kept for the server side.
    EXPECT_EQ(done.detail.find("disk full") == std::string::npos, false);
}

TEST_F(SignInFlow, AnswersAnUnknownOrUnconfiguredProviderWithAnError)
{
    // No sign-in has begun at this point, so the answer is a plain 400 with an empty location and
    // not a redirect.
    for (const char* name : { "github", "" }) {
        const FlowAnswer answer = sign_in.authorize(name, SITE, "");
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.error_code, "validation_failed");
        EXPECT_TRUE(answer.message.starts_with("Unsupported provider")) << answer.message;
        EXPECT_TRUE(answer.location.empty());
    }
    SignInSettings unconfigured = settings();
    // A known provider without its secret is answered like an unknown one.
    unconfigured.provider.client_secret.clear();
    SignIn disabled(unconfigured, std::make_shared<CurlFetch>());
    EXPECT_EQ(disabled.authorize("google", SITE, "").status, 400);
}

TEST_F(SignInFlow, ReportsAnUnreachableProvider)
{
    SignInSettings unreachable = settings();
    // Just the token endpoint is replaced, so the visit to the provider works and the failure
    // comes when the code is redeemed. Normally nothing listens on port 1, and the connection is
    // refused at once.
    unreachable.provider.token_endpoint = "http://127.0.0.1:1/token";
    SignIn offline(unreachable, std::make_shared<CurlFetch>(2000));
    const FlowAnswer started = offline.authorize("google", SITE, "");
    const FlowAnswer done = offline.callback(visit_provider(started.location), opener());
    EXPECT_EQ(done.error_code, "unexpected_failure");
    // The browser gets a general text and not the connection error.
    EXPECT_EQ(query_of(done.location)["error_description"], "Unable to exchange external code");
}
