/*
 * Drives the service through its request handler and checks sign-in, refresh tokens, the app_state
 * table, the API key gate and CORS. The fixture gives each test its own in-memory database,
 * mailbox and clock, so tests share no rows and time moves when m_now is changed. Most of its
 * tests sign in first and then use the returned session's tokens. The plain tests at the end
 * exercise the rate limiter, the JSON scanner, the configuration check and the client address
 * directly.
 */
#include "auth/Crypto.h"
#include "auth/RateLimiter.h"
#include "http/Service.h"
#include "rest/JsonScan.h"

#include <gtest/gtest.h>

using namespace vantress;
using namespace vantress::sync;
using nlohmann::json;

namespace {

const std::string KEY = "sb_publishable_0123456789012345678901234567890";

// Returns a fresh valid configuration, so a test can spoil one setting and call this again to
// start over.
Config test_config()
{
    Config config;
    config.public_url = "http://127.0.0.1:54321";
    config.jwt_secret = std::string(40, 's');
    config.publishable_keys = { KEY };
    // The second origin is the web one that the preflight test sends.
    config.allowed_origins = { "vantress://app", "http://planner.test" };
    config.mail.mode = MailMode::DevelopmentMailbox;
    config.rate_limits.email_interval_seconds = 0;
    // The rotation test relies on this value: it reuses an old token 5 seconds after a rotation,
    // inside the interval, and again at 25 seconds, outside it.
    config.refresh_reuse_interval_seconds = 10;
    return config;
}

// The whole service in process: an in-memory database, the captured mailbox and a clock the
// test moves.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store has to exist before the service, which is built on a reference to it.
        m_store = std::move(Store::open(":memory:").value());
        m_service = std::make_unique<Service>(
            m_config, *m_store, std::make_unique<DevelopmentMailbox>(), [this] { return m_now; });
    }

    // Splits the target at its first question mark, fills in the API key unless the caller gave
    // one, and hands the request to the service in the same thread.
    HttpResponse call(const std::string& method, const std::string& target,
        const std::string& body = "", HeaderMap headers = {})
    {
        HttpRequest request;
        request.method = method;
        const size_t question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos)
            request.query = parse_query(target.substr(question + 1));
        request.body = body;
        request.client_address = "127.0.0.1";
        if (!headers.count("apikey"))
            headers.emplace("apikey", KEY);
        headers.emplace("X-Supabase-Api-Version", "2024-01-01");
        request.headers = std::move(headers);
        return m_service->handle(request);
    }

    // Goes through the mailed code like a client and returns the whole session, with the user and
    // both tokens.
    json sign_in(const std::string& email)
    {
        EXPECT_EQ(call("POST", "/auth/v1/otp", json { { "email", email } }.dump()).status, 200);
        const std::string code = m_service->mailbox()->messages_for(email).back().code;
        const auto response = call("POST", "/auth/v1/verify",
            json { { "email", email }, { "token", code }, { "type", "email" } }.dump());
        EXPECT_EQ(response.status, 200);
        return json::parse(response.body);
    }

    HttpResponse refresh(const std::string& token)
    {
        return call("POST", "/auth/v1/token?grant_type=refresh_token",
            json { { "refresh_token", token } }.dump());
    }

    Config m_config = test_config();
    double m_now = 1'800'000'000;
    // Declared before m_service so that it is destroyed after it; the service holds on to the
    // store until then.
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Service> m_service;
};

}

TEST_F(ServiceTest, CodeIsStoredOnlyAsAHash)
{
    call("POST", "/auth/v1/otp", R"({"email":"a@x.org"})");
    const std::string code = m_service->mailbox()->messages_for("a@x.org").back().code;
    const auto stored = m_store->find_code("a@x.org");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->code_hash.find(code), std::string::npos);
    // The address is part of the hashed text, so the same code sent to two addresses gives two
    // different hashes.
    EXPECT_EQ(stored->code_hash, sha256_hex("a@x.org" + code));
}

TEST_F(ServiceTest, RefreshRotationAndReuseRules)
{
    const json session = sign_in("r@x.org");
    const std::string first = session["refresh_token"];

    const auto rotated = refresh(first);
    ASSERT_EQ(rotated.status, 200);
    const std::string second = json::parse(rotated.body)["refresh_token"];
    EXPECT_NE(second, first);

    // The parent of the active token gets the active one back, even long after.
    m_now += 3600;
    // An hour is far beyond the 10 second interval, so this answer rests on first being the direct
    // parent of second, not on timing. It covers a client that lost the reply to its refresh.
    EXPECT_EQ(json::parse(refresh(first).body)["refresh_token"], second);

    // Two more rotations put second two steps behind the active token, where the rule for a direct
    // parent no longer covers it.
    const std::string third = json::parse(refresh(second).body)["refresh_token"];
    const std::string fourth = json::parse(refresh(third).body)["refresh_token"];
    // Within the reuse interval, an older token of the family still lands on the current one.
    m_now += 5;
    EXPECT_EQ(json::parse(refresh(second).body)["refresh_token"], fourth);
    // Outside it, reuse ends the whole session.
    m_now += 20;
    // The clock now stands 25 seconds after the last rotations, past the interval of 10.
    const auto reused = refresh(second);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(json::parse(reused.body)["code"], "refresh_token_already_used");
    // fourth was the current token a moment ago; its refusal shows that the reuse closed the
    // session and not just the old token.
    EXPECT_EQ(refresh(fourth).status, 400);
    EXPECT_EQ(call("GET", "/auth/v1/user", "",
                  { { "Authorization", "Bearer " + session["access_token"].get<std::string>() } })
                  .status,
        403);
}

TEST_F(ServiceTest, TableStoresDocumentAndTimeAsTheExactTextSent)
{
    const json session = sign_in("t@x.org");
    const std::string id = session["user"]["id"];
    const std::string bearer = "Bearer " + session["access_token"].get<std::string>();
    const std::string body = R"({"user_id":")" + id
        + R"(","state":{"b":1.50,"a":[1, 2],"a":"dup","s":"\u00e9\"}"},"updated_at":"2025-03-04T09:15:02.318Z"})";
    const auto written = call("POST", "/rest/v1/app_state", body,
        { { "Authorization", bearer }, { "Prefer", "resolution=merge-duplicates" },
            { "Content-Type", "application/json" } });
    EXPECT_EQ(written.status, 201);
    // %2C is an encoded comma, so the select list must be decoded before it is split.
    const auto read = call("GET", "/rest/v1/app_state?select=state%2Cupdated_at&user_id=eq." + id,
        "", { { "Authorization", bearer } });
    EXPECT_EQ(read.body,
        R"([{"state":{"b":1.50,"a":[1, 2],"a":"dup","s":"\u00e9\"}"},"updated_at":"2025-03-04T09:15:02.318Z"}])");
    // One row gives the range 0 to 0, and the star says that the total was not counted.
    EXPECT_EQ(read.header("Content-Range"), "0-0/*");
}

// Tokens already accepted are remembered to spare the signature check; that must never let one
// through that a first use would refuse.
TEST_F(ServiceTest, AnAcceptedAccessTokenIsRefusedOnceExpiredEndedOrAltered)
{
    const auto read = [&](const std::string& token) {
        return call("GET", "/rest/v1/app_state?select=state", "",
            { { "Authorization", "Bearer " + token } });
    };
    const json session = sign_in("cache@x.org");
    const std::string token = session["access_token"];
    // This first use is what makes the token a remembered one for the steps below.
    ASSERT_EQ(read(token).status, 200);

    // Any byte of the signature changed: still refused, the known token beside it or not.
    std::string altered = token;
    // The tenth character from the end lies within the signature. The last character would be a
    // poor choice, since some of its bits are padding.
    char& inside = altered[altered.size() - 10];
    // Either letter is valid base64url, so the token stays well formed and differs in its
    // signature alone.
    inside = inside == 'A' ? 'B' : 'A';
    EXPECT_EQ(read(altered).status, 401);
    // The failed attempt must not have disturbed the good token.
    EXPECT_EQ(read(token).status, 200);

    // Expired (past the table's 30 s of clock skew): refused as such.
    m_now += static_cast<double>(m_config.token_lifetime_seconds) + 31;
    const auto expired = read(token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(json::parse(expired.body)["code"], "PGRST303");
    // Puts the clock back, so that the refusal after logout cannot be put down to expiry.
    m_now -= static_cast<double>(m_config.token_lifetime_seconds) + 31;

    // Its session ended: refused at once.
    ASSERT_EQ(read(token).status, 200);
    ASSERT_EQ(
        call("POST", "/auth/v1/logout?scope=local", "", { { "Authorization", "Bearer " + token } })
            .status,
        204);
    const auto ended = read(token);
    EXPECT_EQ(ended.status, 401);
    // The message tells an ended session from an expired token, which gets the same 401.
    EXPECT_EQ(json::parse(ended.body)["message"], "JWT session has ended");
}

TEST_F(ServiceTest, TableRefusalsLeaveTheDatabaseUnchanged)
{
    const json session = sign_in("u@x.org");
    const std::string id = session["user"]["id"];
    const HeaderMap auth
        = { { "Authorization", "Bearer " + session["access_token"].get<std::string>() },
              { "Prefer", "resolution=merge-duplicates" } };
    // The first three bodies are no usable JSON object. The others are well formed but lack
    // updated_at, name another user, or give a number as user_id; the codes are PostgreSQL's for a
    // missing value, a denied row and a malformed value. The last list holds a permitted row
    // followed by a foreign one, and must be refused as a whole.
    const struct {
        std::string body;
        int status;
        const char* code;
    } cases[] = {
        { "{\"user_id\":", 400, "PGRST102" },
        { "", 400, "PGRST102" },
        { "42", 400, "PGRST102" },
        { R"({"user_id":")" + id + R"(","state":{}})", 400, "23502" },
        { R"({"user_id":")" + new_uuid() + R"(","state":{},"updated_at":"t"})", 403, "42501" },
        { R"({"user_id":5,"state":{},"updated_at":"t"})", 400, "22P02" },
        { R"([{"user_id":")" + id + R"(","state":{},"updated_at":"t"},{"user_id":")" + new_uuid()
                + R"(","state":{},"updated_at":"t"}])",
            403, "42501" },
    };
    for (const auto& entry : cases) {
        const auto response = call("POST", "/rest/v1/app_state", entry.body, auth);
        EXPECT_EQ(response.status, entry.status) << entry.body;
        EXPECT_EQ(json::parse(response.body)["code"], entry.code) << entry.body;
    }
    // Zero rows also proves that the permitted first row of the mixed list was not kept.
    EXPECT_EQ(m_store->count_app_state_rows(), 0);
}

TEST_F(ServiceTest, GatewayRefusesMissingAndWrongKeysButNotPreflights)
{
    // Built by hand because call() would add a valid key.
    HttpRequest request;
    request.method = "GET";
    request.path = "/auth/v1/user";
    EXPECT_EQ(
        json::parse(m_service->handle(request).body)["message"], "No API key found in request");
    request.headers.emplace("apikey", "sb_publishable_wrong");
    EXPECT_EQ(json::parse(m_service->handle(request).body)["message"], "Invalid API key");

    // Browsers send a preflight without the apikey header and merely name it in the list of
    // headers they wish to send, so demanding a key here would block web clients.
    HttpRequest options;
    options.method = "OPTIONS";
    options.path = "/rest/v1/app_state";
    options.headers.emplace("Origin", "http://planner.test");
    options.headers.emplace("Access-Control-Request-Headers",
        "apikey,authorization,content-profile,content-type,prefer,x-client-info");
    const auto answer = m_service->handle(options);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "http://planner.test");
    EXPECT_EQ(answer.header("Access-Control-Allow-Headers"),
        "apikey,authorization,content-profile,content-type,prefer,x-client-info");
    // Lets a browser reuse the answer for a day, 86400 seconds.
    EXPECT_EQ(answer.header("Access-Control-Max-Age"), "86400");
}

TEST(Cors, AllowsConfiguredOriginsOnEveryAnswer)
{
    const Config config = test_config();
    const struct {
        const char* origin;
        std::optional<std::string> allowed;
    } cases[] = {
        { "vantress://app", "vantress://app" },
        { "http://planner.test", "http://planner.test" },
        { "http://evil.test", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& entry : cases) {
        HttpRequest request;
        // The empty entry stands for a request without any Origin header, not for one with an
        // empty value.
        if (*entry.origin)
            request.headers.emplace("Origin", entry.origin);
        // An error answer is used on purpose: without these headers a web page could not read why
        // it was refused.
        HttpResponse response = gateway_error(401, "Invalid API key", "");
        add_cors_headers(config, request, response);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), entry.allowed) << entry.origin;
        // Expected for refused origins too, since a shared cache could otherwise hand one origin's
        // answer to another.
        EXPECT_EQ(response.header("Vary"), "Origin");
        EXPECT_NE(response.header("Access-Control-Expose-Headers")->find("Content-Range"),
            std::string::npos);
    }
}

TEST(RateLimiter, AllowsABurstThenRefillsAtItsRate)
{
    auto store = std::move(Store::open(":memory:").value());
    RateLimiter limiter(*store, "otp", 30, 300, 3); // one token every 10 s, three at once
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.allow("1.2.3.4", 0));
    EXPECT_FALSE(limiter.allow("1.2.3.4", 0));
    EXPECT_TRUE(limiter.allow("5.6.7.8", 0)); // per client
    // After 9.9 seconds the bucket holds 0.99 of a token. The refusal must not use up that share,
    // or the call at 10 seconds would fail as well.
    EXPECT_FALSE(limiter.allow("1.2.3.4", 9.9));
    EXPECT_TRUE(limiter.allow("1.2.3.4", 10));
    // The single token refilled by then was spent by the call before.
    EXPECT_FALSE(limiter.allow("1.2.3.4", 10));
    // Another limit keeps its own buckets for the same client.
    EXPECT_TRUE(RateLimiter(*store, "verify", 30, 300, 3).allow("1.2.3.4", 10));
    // A client name the database could refuse (not UTF-8) is kept by its hash.
    EXPECT_TRUE(limiter.allow("\xff\xfe", 10));
    EXPECT_EQ(stored_client_key("\xff\xfe").size(), 65u);
    // A name that is valid text, such as an IPv6 address, is stored unchanged.
    EXPECT_EQ(stored_client_key("2001:db8::1"), "2001:db8::1");
}

TEST(JsonScan, SplitsObjectsIntoRawMembers)
{
    const auto objects
        = scan_objects(R"( [ {"a" : {"x":"}\"]"} , "b":[1,{"c":2}]}, {"\u0061":1, "a":2} ] )");
    ASSERT_TRUE(objects.has_value());
    ASSERT_EQ(objects->size(), 2u);
    // Values are slices of the input without the spaces around them.
    EXPECT_EQ((*objects)[0][0].second, R"({"x":"}\"]"})");
    EXPECT_EQ((*objects)[0][1].second, R"([1,{"c":2}])");
    ASSERT_EQ((*objects)[1].size(), 1u); // a repeated key keeps the last value
    EXPECT_EQ((*objects)[1][0].second, "2");
    EXPECT_FALSE(scan_objects("42").has_value());
    EXPECT_FALSE(scan_objects("[1]").has_value());
}

TEST(ConfigCheck, RefusesToStartWithoutWhatMustBeSet)
{
    Config config = test_config();
    EXPECT_TRUE(validate_config(config).ok());
    // One byte short of the required 32.
    config.jwt_secret = std::string(31, 's');
    EXPECT_NE(validate_config(config).error().find("at least 32 bytes"), std::string::npos);
    // Starts again from a valid configuration, so each check sees one fault at a time.
    config = test_config();
    // This address listens on all interfaces, not just the loopback one.
    config.listen_host = "0.0.0.0";
    EXPECT_NE(validate_config(config).error().find("loopback"), std::string::npos);
    config = test_config();
    config.publishable_keys.clear();
    EXPECT_FALSE(validate_config(config).ok());
}

TEST(ClientKey, TrustsOnlyTheConfiguredProxyHopsFromTheRight)
{
    Config config = test_config();
    auto store = std::move(Store::open(":memory:").value());
    DevelopmentMailbox mailbox;
    const struct {
        const char* header; // "" for no header name configured
        int hops;
        std::vector<std::string> values;
        const char* expected;
    } cases[] = {
        { "", 1, { "203.0.113.9" }, "127.0.0.1" },
        { "X-Forwarded-For", 1, {}, "127.0.0.1" },
        { "X-Forwarded-For", 1, { "10.0.0.1" }, "10.0.0.1" },
        { "X-Forwarded-For", 1, { "203.0.113.9, 10.0.0.1" }, "10.0.0.1" },
        { "X-Forwarded-For", 1, { "203.0.113.9", "10.0.0.1" }, "10.0.0.1" },
        { "X-Forwarded-For", 2, { "203.0.113.9, 10.0.0.1, 172.16.0.1" }, "10.0.0.1" },
        { "X-Forwarded-For", 2, { "10.0.0.1" }, "10.0.0.1" },
        { "X-Real-IP", 1, { "10.0.0.1" }, "10.0.0.1" },
    };
    for (const auto& entry : cases) {
        config.client_address_header = entry.header;
        config.trusted_proxy_hops = entry.hops;
        AuthService auth(config, *store, mailbox, [] { return 0.0; });
        HttpRequest request;
        request.client_address = "127.0.0.1";
        // Several values become several header lines, which must count as one list in the order
        // sent. When no header name is configured the value still goes out as X-Forwarded-For, to
        // show that it is ignored.
        for (const auto& value : entry.values)
            request.headers.emplace(*entry.header ? entry.header : "X-Forwarded-For", value);
        EXPECT_EQ(auth.client_key(request), entry.expected) << entry.header << ' ' << entry.hops;
    }
}
