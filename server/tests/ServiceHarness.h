/*
 * Runs the sync service inside a test, without a network, and signs users in the way a client
 * would. A call turns a method and target into a request, adds the API key and passes it straight
 * to the service. Signing in asks for a code, reads it from the captured mailbox and trades it for
 * a session. The store belongs to the test and must outlive the harness.
 */
#pragma once

#include "http/Service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantress::sync::testing {

inline const std::string HARNESS_KEY = "sb_publishable_harness0123456789012345678901";

inline Config harness_config()
{
    Config config;
    config.public_url = "http://127.0.0.1:54321";
    config.jwt_secret = std::string(40, 's');
    config.publishable_keys = { HARNESS_KEY };
    config.allowed_origins = { "vantress://app" };
    config.mail.mode = MailMode::DevelopmentMailbox;
    config.rate_limits.email_interval_seconds = 0;
    return config;
}

// The whole service in process on a store the test chooses (an in-memory SQLite database
// unless told otherwise), with the captured mailbox and a clock the test moves.
class ServiceHarness {
public:
    // The clock lambda captures this and reads now at each call, so a change to now takes effect
    // at once, and the harness must stay at one address.
    explicit ServiceHarness(Store& store, Config config = harness_config())
        : m_config(std::move(config))
        , m_service(m_config, store, std::make_unique<DevelopmentMailbox>(), [this] { return now; })
    {
    }

    HttpResponse call(const std::string& method, const std::string& target,
        const std::string& body = "", HeaderMap headers = {})
    {
        HttpRequest request;
        request.method = method;
        // Without a question mark, find gives npos and substr keeps the whole target as the path.
        const size_t question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos)
            request.query = parse_query(target.substr(question + 1));
        request.body = body;
        request.client_address = "127.0.0.1";
        // A key passed by the caller is kept, which lets a test send a wrong one.
        if (!headers.count("apikey"))
            headers.emplace("apikey", HARNESS_KEY);
        headers.emplace("X-Supabase-Api-Version", "2024-01-01");
        request.headers = std::move(headers);
        return m_service.handle(request);
    }

    // Signs `email` in with a mailed code; the user's id and the bearer header to send.
    struct SignedIn {
        std::string id;
        std::string bearer;
    };
    SignedIn sign_in(const std::string& email)
    {
        using nlohmann::json;
        EXPECT_EQ(call("POST", "/auth/v1/otp", json { { "email", email } }.dump()).status, 200);
        // The newest message is last, so a repeated sign-in uses the latest code.
        const std::string code = m_service.mailbox()->messages_for(email).back().code;
        const auto response = call("POST", "/auth/v1/verify",
            json { { "email", email }, { "token", code }, { "type", "email" } }.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        const json session = json::parse(response.body);
        return { session["user"]["id"], "Bearer " + session["access_token"].get<std::string>() };
    }

    double now = 1'800'000'000;

private:
    // Must stay declared before m_service, which is constructed from it; members are initialised
    // in order of declaration.
    Config m_config;
    Service m_service;
};

} // namespace vantress::sync::testing
