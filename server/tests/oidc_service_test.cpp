/*
 * Runs the complete HTTP service on a loopback port and signs in to it with real requests, with a
 * fake provider registered as google. For each fixture test the setup opens a store in a directory
 * of its own, binds the server and starts its thread. The helpers then play the browser: one goes
 * from the start to the provider and returns the callback address, the next opens that address
 * with the cookie kept from the start. Sessions are checked by using their tokens on the service's
 * own endpoints. The last test needs neither server nor provider and checks that incomplete
 * settings are refused.
 */
#include "common/PercentDecode.h"
#include "http/HttpServer.h"
#include "http/Service.h"
#include "mail/Mailer.h"
#include "oidc/OidcRoutes.h"
#include "oidc_fake_provider.h"
#include "store/Store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace vantress;
using namespace vantress::sync;
using json = nlohmann::json;

namespace {

// Sent as the apikey header to the user and token endpoints. The authorize and callback requests
// go without it, since a browser following redirects cannot add a header.
constexpr const char* KEY = "sb_publishable_oidc-test-key-0123456789abcdef";

// A name that occurs twice keeps the value parse_query yields last.
std::map<std::string, std::string> params_of(const std::string& text)
{
    std::map<std::string, std::string> params;
    for (const auto& [name, value] : parse_query(text))
        params[name] = value;
    return params;
}

std::string fragment_of(const std::string& url)
{
    const size_t hash = url.find('#');
    return hash == std::string::npos ? "" : url.substr(hash + 1);
}

// The fragment is dropped first, because an error redirect carries its parameters in both parts
// and a test must be able to tell them apart.
std::string query_of(const std::string& url)
{
    const std::string address = url.substr(0, url.find('#'));
    const size_t question = address.find('?');
    return question == std::string::npos ? "" : address.substr(question + 1);
}

// The whole service on a loopback port, signing in with the fake provider as its Google.
class GoogleSignInService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep parallel runs, and the tests within one run, from
        // sharing a database.
        directory = std::filesystem::temp_directory_path()
            / ("vantress-oidc-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        store = std::move(Store::open((directory / "sync.db").string()).value());

        config.jwt_secret = std::string(40, 'j');
        config.publishable_keys = { KEY };
        config.site_url = "https://plan.example.org";
        config.redirect_allow_list = { "http://localhost:*/**" };
        config.mail.mode = MailMode::DevelopmentMailbox;
        const auto fake = provider.settings();
        // With the fake's endpoints and issuer filled in, the service talks to loopback when it
        // redeems codes and fetches keys.
        config.providers["google"] = { true, fake.client_id, fake.client_secret,
            fake.authorization_endpoint, fake.token_endpoint, fake.jwks_uri, fake.issuers[0] };

        service = std::make_unique<Service>(
            config, *store, std::make_unique<DevelopmentMailbox>(), system_clock());
        server = std::make_unique<HttpServer>(*service, config);
        // Port 0 makes the system pick a free port, so tests can run side by side.
        port = server->bind("127.0.0.1", 0).value();
        // The port is known only after bind, and the routes need the finished address: the
        // provider sends the browser to public_url plus /auth/v1/callback. Setting it after
        // add_sign_in_routes would be too late.
        config.public_url = "http://127.0.0.1:" + std::to_string(port);
        ASSERT_TRUE(add_sign_in_routes(*service, config, *store).ok());
        // Started after the routes are in place, so none is added while requests are being served.
        thread = std::thread([this] { server->run(); });
        // Sleeps at most 200 times 10 ms, about two seconds. If the server has not answered by
        // then the loop just ends, and the first request of the test fails.
        for (int wait = 0; wait < 200; ++wait) {
            if (client().Get("/health"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void TearDown() override
    {
        // stop lets run() return, without which join would wait forever. The objects then go in
        // the reverse order of their making, since the server refers to the service and the
        // service to the store. The directory is removed last, when the store no longer uses its
        // database.
        server->stop();
        thread.join();
        server.reset();
        service.reset();
        store.reset();
        std::filesystem::remove_all(directory);
    }

    // Builds a new client per call. It does not follow redirects, so tests see the 302 itself.
    httplib::Client client() const { return httplib::Client("127.0.0.1", port); }

    // Plays the browser from the planner's "Continue with Google" to the provider and back to our
    // callback; returns the callback's address as the provider sent it.
    std::string through_provider(const std::string& redirect_to)
    {
        // The address is encoded so that an ampersand or question mark inside it cannot end the
        // redirect_to parameter early.
        const auto started = client().Get(
            "/auth/v1/authorize?provider=google&redirect_to=" + percent_encode(redirect_to));
        EXPECT_TRUE(started && started->status == 302);
        const std::string set_cookie = started ? started->get_header_value("Set-Cookie") : "";
        // HttpOnly keeps scripts in the page from reading the cookie that ties the sign-in to this
        // browser.
        EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
        // Keeps the name and value and drops the attributes, as a browser does when it sends a
        // cookie back: "a=1; HttpOnly" becomes "a=1".
        cookie = set_cookie.substr(0, set_cookie.find(';'));
        const std::string to_provider = started ? started->get_header_value("Location") : "";
        httplib::Client browser(provider.base_url());
        const auto approved = browser.Get(to_provider.substr(provider.base_url().size()));
        EXPECT_TRUE(approved && approved->status == 302);
        const std::string back = approved ? approved->get_header_value("Location") : "";
        EXPECT_TRUE(back.starts_with(config.public_url + "/auth/v1/callback?")) << back;
        // The address is returned unopened, so a test can open it twice, or with a different
        // cookie.
        return back;
    }

    // Our callback's answer to the browser: where it sends it next.
    std::string callback(const std::string& address)
    {
        // Uses the cookie of the latest through_provider call, so an address from an earlier call
        // would arrive with the wrong cookie.
        const auto answer
            = client().Get(address.substr(config.public_url.size()), { { "Cookie", cookie } });
        EXPECT_TRUE(answer && answer->status == 302);
        return answer ? answer->get_header_value("Location") : "";
    }

    json user_of(const std::string& access_token)
    {
        const auto answer = client().Get(
            "/auth/v1/user", { { "apikey", KEY }, { "Authorization", "Bearer " + access_token } });
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
        // With false as the last argument, a body that is not JSON gives a discarded value and no
        // exception.
        return answer ? json::parse(answer->body, nullptr, false) : json();
    }

    vantress::oidc::fake::FakeProvider provider;
    std::filesystem::path directory;
    std::unique_ptr<Store> store;
    // SetUp completes it step by step; afterwards the helpers read public_url from it to check and
    // shorten addresses.
    Config config;
    std::unique_ptr<Service> service;
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    int port = 0;
    std::string cookie; // what the browser keeps from /authorize
};

} // namespace

TEST_F(GoogleSignInService, SignsInThroughTheProviderAndReturnsAWorkingSession)
{
    const std::string back = callback(through_provider("http://localhost:5173/app"));
    ASSERT_TRUE(back.starts_with("http://localhost:5173/app#")) << back;
    // Not const, because indexing inserts an empty string for a missing name, which then fails the
    // comparison.
    auto fragment = params_of(fragment_of(back));
    EXPECT_EQ(fragment["token_type"], "bearer");
    EXPECT_EQ(fragment["expires_in"], "3600");
    EXPECT_FALSE(fragment["refresh_token"].empty());

    const json user = user_of(fragment["access_token"]);
    EXPECT_EQ(user["email"], "ada.lovelace@example.org");
    EXPECT_EQ(user["app_metadata"]["provider"], "google");

    // The same address signs in to the same account, through a form post this time.
    const std::string second = through_provider("http://localhost:5173/app");
    // The parameters move from the address into the body, as when a provider answers by form post.
    // The cookie is the one of this second start.
    const auto posted = client().Post("/auth/v1/callback", { { "Cookie", cookie } },
        query_of(second), "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted && posted->status == 302);
    // The Location holds tokens, which a cached copy of the answer would preserve.
    EXPECT_EQ(posted->get_header_value("Cache-Control"), "no-store");
    const auto again = params_of(fragment_of(posted->get_header_value("Location")));
    // Equal ids show that the second sign-in found the existing account and did not create
    // another.
    EXPECT_EQ(user_of(again.at("access_token"))["id"], user["id"]);

    // The refresh token of the redirect works like any other.
    const auto refreshed
        = client().Post("/auth/v1/token?grant_type=refresh_token", { { "apikey", KEY } },
            json { { "refresh_token", fragment["refresh_token"] } }.dump(), "application/json");
    // The token sent is that of the first session, so it also has to outlive the second sign-in to
    // the same account.
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->status, 200) << refreshed->body;
}

TEST_F(GoogleSignInService, SendsTheBrowserBackWithAnErrorForAReplayedOrPassedOnCallback)
{
    const std::string at_callback = through_provider("http://localhost:5173/app");
    ASSERT_NE(callback(at_callback).find("#access_token="), std::string::npos);

    // Address and cookie are the same as before, so what is refused is the used state. The
    // planner's address went with it, hence the redirect to site_url.
    const std::string replayed = callback(at_callback);
    EXPECT_TRUE(replayed.starts_with("https://plan.example.org?")) << replayed;
    const auto query = params_of(query_of(replayed));
    EXPECT_EQ(query.at("error"), "invalid_request");
    EXPECT_EQ(query.at("error_code"), "bad_oauth_state");
    EXPECT_EQ(params_of(fragment_of(replayed)).count("access_token"), 0u);

    // Someone else's browser opening a fresh callback address signs nobody in.
    const std::string passed_on = through_provider("http://localhost:5173/app");
    // An empty cookie plays the other browser. The state is fresh and unused, so the missing
    // cookie is the sole reason to refuse.
    cookie.clear();
    const std::string refused = callback(passed_on);
    EXPECT_EQ(params_of(query_of(refused))["error_code"], "bad_oauth_state") << refused;
}

TEST_F(GoogleSignInService, SendsTheBrowserBackToThePlannerWithTheErrorWhenTheUserCancels)
{
    // Must come before through_provider, because /authorize decides between code and error during
    // the visit.
    provider.refuse_sign_ins("access_denied");
    const std::string back = callback(through_provider("http://localhost:5173/app"));
    // The state is still good here, so the browser returns to the planner's address, unlike after
    // a replay.
    ASSERT_TRUE(back.starts_with("http://localhost:5173/app?")) << back;
    const auto query = params_of(query_of(back));
    EXPECT_EQ(query.at("error"), "access_denied");
    EXPECT_EQ(query.at("error_code"), "bad_oauth_callback");
    EXPECT_EQ(query.at("error_description"), "The user did not approve the sign-in");
    // The client reads the error from the fragment; no tokens travel, and no code was redeemed.
    EXPECT_EQ(params_of(fragment_of(back)).at("error"), "access_denied");
    EXPECT_EQ(params_of(fragment_of(back)).count("access_token"), 0u);
    EXPECT_EQ(provider.token_requests(), 0);
}

TEST_F(GoogleSignInService, AnswersAnUnknownProviderWithoutAnApiKey)
{
    // There is no sign-in to return from, so the error comes as JSON with status 400 and not as a
    // redirect to redirect_to.
    const auto answer = client().Get("/auth/v1/authorize?provider=github&redirect_to=x");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    const json body = json::parse(answer->body, nullptr, false);
    EXPECT_EQ(body["code"], 400);
    EXPECT_EQ(body["error_code"], "validation_failed");
    EXPECT_EQ(body["msg"], "Unsupported provider: provider github could not be found");
}

TEST(GoogleSignInSettings, RefuseAnEnabledProviderWithoutItsSecret)
{
    Config config;
    config.public_url = "http://127.0.0.1:54321";
    config.jwt_secret = std::string(40, 'j');
    // The fields are in the order used in SetUp: the client id is given, and the empty text after
    // it is the secret.
    config.providers["google"] = { true, "id.apps.googleusercontent.com", "", "", "", "", "" };
    auto store = Store::open(":memory:");
    ASSERT_TRUE(store.ok());
    Service service(config, *store.value(), std::make_unique<DevelopmentMailbox>(), system_clock());
    const auto added = add_sign_in_routes(service, config, *store.value());
    ASSERT_FALSE(added.ok());
    // The message has to name both the settings entry and the missing item, so whoever runs the
    // service can find the mistake.
    EXPECT_NE(added.error().find("providers.google"), std::string::npos) << added.error();
    EXPECT_NE(added.error().find("client secret"), std::string::npos) << added.error();
}
