/*
 * Checks conditional writes to app_state over the REST interface: a PATCH filtered on user and
 * updated_at changes the row while the stored token is still the one the caller saw, and otherwise
 * answers with an empty match instead of an error. The fixture gives every test a new in-memory
 * store, a service on top of it and one signed-in user. Tests write through HTTP-style calls and
 * then read the row straight from the same store, so an answer that claims one thing while the
 * data says another is caught.
 */
#include "ServiceHarness.h"
#include "auth/Crypto.h"
#include "common/PercentDecode.h"

#include <atomic>
#include <thread>

using namespace vantress::sync;
using namespace vantress::sync::testing;
using nlohmann::json;
using vantress::percent_encode;

namespace {

class AppStateSwap : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_store = std::move(Store::open(":memory:").value());
        m_service = std::make_unique<ServiceHarness>(*m_store);
        m_user = m_service->sign_in("swap@x.org");
    }

    // An empty bearer stands for the fixture's user, and a given one must be the complete header
    // value including its scheme. An empty prefer leaves the Prefer header out altogether, which
    // is what the 204 cases need.
    HeaderMap headers(const std::string& prefer, const std::string& bearer = "") const
    {
        HeaderMap map = { { "Authorization", bearer.empty() ? m_user.bearer : bearer },
            { "Content-Type", "application/json" }, { "Content-Profile", "public" } };
        if (!prefer.empty())
            map.emplace("Prefer", prefer);
        return map;
    }

    // The client's update({state, updated_at}).eq("user_id", id).eq("updated_at", seen).
    HttpResponse swap(const std::string& seen, const std::string& body,
        const std::string& prefer = "return=representation", const std::string& user = "")
    {
        // The token goes into a query string, and timestamps contain colons, hence the
        // percent-encoding. Naming another user changes the filter but not the bearer, so the
        // caller stays m_user.
        return m_service->call("PATCH",
            "/rest/v1/app_state?user_id=eq." + (user.empty() ? m_user.id : user) + "&updated_at=eq."
                + percent_encode(seen) + "&select=updated_at",
            body, headers(prefer));
    }

    // Upserts without looking at the token. The state is spliced in as raw JSON while updated_at
    // gets quotes, so callers pass an object for the first and plain text for the second.
    void put_row(const std::string& state, const std::string& updated_at)
    {
        const auto written = m_service->call("POST", "/rest/v1/app_state",
            R"({"user_id":")" + m_user.id + R"(","state":)" + state + R"(,"updated_at":")"
                + updated_at + "\"}",
            headers("resolution=merge-duplicates"));
        ASSERT_LT(written.status, 300) << written.body;
    }

    // Bypasses the HTTP layer; empty when the user has no row.
    std::optional<AppStateRow> row() { return m_store->read_app_state(m_user.id); }

    // Declared before m_service, so the harness built on the store is destroyed first.
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServiceHarness> m_service;
    ServiceHarness::SignedIn m_user;
};

}

TEST_F(AppStateSwap, WritesOnlyWhileTheRowStillHoldsTheTokenSeen)
{
    put_row(R"({"n":1})", "2026-01-01T10:00:00.000Z");

    const auto matched = swap("2026-01-01T10:00:00.000Z",
        R"({"state":{"n":2, "s":"\u00e9"},"updated_at":"2026-01-01T10:00:00.001Z"})");
    EXPECT_EQ(matched.status, 200);
    EXPECT_EQ(matched.body, R"([{"updated_at":"2026-01-01T10:00:00.001Z"}])");
    EXPECT_EQ(matched.header("Content-Range"), "0-0/*");
    EXPECT_EQ(row()->state, R"({"n":2, "s":"\u00e9"})");

    // A second device still holding the first token is refused without an error.
    const auto stale = swap(
        "2026-01-01T10:00:00.000Z", R"({"state":{"n":3},"updated_at":"2026-01-01T10:00:00.002Z"})");
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, "[]");
    EXPECT_EQ(stale.header("Content-Range"), "*/*");
    EXPECT_EQ(row()->state, R"({"n":2, "s":"\u00e9"})");
    EXPECT_EQ(row()->updated_at, "2026-01-01T10:00:00.001Z");

    // Without return=representation: 204 either way, the row told apart by Content-Range.
    const auto quiet_miss = swap("old", R"({"state":{"n":4},"updated_at":"x"})", "");
    EXPECT_EQ(quiet_miss.status, 204);
    EXPECT_EQ(quiet_miss.body, "");
    EXPECT_EQ(quiet_miss.header("Content-Range"), "*/*");
    // The token is compared as text and need not be a timestamp: "t5" is accepted as the next one.
    const auto quiet_hit
        = swap("2026-01-01T10:00:00.001Z", R"({"state":{"n":5},"updated_at":"t5"})", "");
    EXPECT_EQ(quiet_hit.status, 204);
    EXPECT_EQ(quiet_hit.header("Content-Range"), "0-0/*");
    EXPECT_EQ(row()->state, R"({"n":5})");
}

TEST_F(AppStateSwap, NeverTouchesAnotherUsersRowAndFindsNoRowBeforeTheFirstWrite)
{
    // With no row there is nothing to match, and PATCH must not create one.
    EXPECT_EQ(swap("t0", R"({"state":{},"updated_at":"t1"})").body, "[]");
    EXPECT_FALSE(row().has_value());

    const auto other = m_service->sign_in("other@x.org");
    m_service->call("POST", "/rest/v1/app_state",
        R"({"user_id":")" + other.id + R"(","state":{"owner":"b"},"updated_at":"b0"})",
        headers("resolution=merge-duplicates", other.bearer));
    // The id and the token "b0" both match the stored row, so ownership is the one thing left to
    // refuse the write. The answer is the same as for a stale token.
    const auto foreign = swap(
        "b0", R"({"state":{"stolen":1},"updated_at":"b1"})", "return=representation", other.id);
    EXPECT_EQ(foreign.status, 200);
    EXPECT_EQ(foreign.body, "[]");
    EXPECT_EQ(m_store->read_app_state(other.id)->state, R"({"owner":"b"})");
}

TEST_F(AppStateSwap, RefusalsLeaveTheRowAsItWas)
{
    put_row(R"({"kept":1})", "t0");
    // Every body is sent with the matching token "t0", so a refusal can come from the body alone.
    // The PGRST codes cover an unknown column and a body that is not one JSON object; the others
    // are PostgreSQL's codes for a null in a required column (23502), a row given to another user
    // (42501) and malformed uuid text (22P02).
    const struct {
        std::string body;
        int status;
        const char* code;
    } cases[] = {
        { R"({"state":{},"updated_at":"t1","owner":"x"})", 400, "PGRST204" },
        { R"([{"state":{},"updated_at":"t1"}])", 400, "PGRST102" },
        { R"({"state":{},"updated_at":)", 400, "PGRST102" },
        { "", 400, "PGRST102" },
        { R"({"state":null,"updated_at":"t1"})", 400, "23502" },
        { R"({"user_id":")" + new_uuid() + R"(","state":{},"updated_at":"t1"})", 403, "42501" },
        { R"({"user_id":"nope","state":{}})", 400, "22P02" },
    };
    for (const auto& entry : cases) {
        const auto response = swap("t0", entry.body);
        EXPECT_EQ(response.status, entry.status) << entry.body;
        EXPECT_EQ(json::parse(response.body)["code"], entry.code) << entry.body;
    }
    // Sends HARNESS_KEY instead of the user's own bearer. Without an updated_at filter, a stale
    // token cannot be the reason for the outcome.
    HeaderMap anonymous = headers("return=representation", "Bearer " + HARNESS_KEY);
    EXPECT_EQ(m_service
                  ->call("PATCH", "/rest/v1/app_state?user_id=eq." + m_user.id, R"({"state":{}})",
                      anonymous)
                  .status,
        401);
    EXPECT_EQ(row()->state, R"({"kept":1})");
    EXPECT_EQ(row()->updated_at, "t0");
}

TEST_F(AppStateSwap, OneOfManySimultaneousSwapsOnTheSameTokenWins)
{
    // All eight writers hold "base". The first to match replaces it, so the other seven must find
    // no row.
    put_row("{}", "base");
    std::atomic<int> winners = 0;
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            const auto answer = swap("base",
                R"({"state":{"by":)" + std::to_string(i) + R"(},"updated_at":"w)"
                    + std::to_string(i) + "\"}");
            // Any other body counts as a win, so an error answer would also push the total off 1.
            if (answer.body != "[]")
                ++winners;
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(winners, 1);
    // State and token must come from the same writer: a token "w3" gives "3", which requires the
    // state {"by":3}.
    EXPECT_EQ(row()->state, R"({"by":)" + row()->updated_at.substr(1) + "}");
}

TEST_F(AppStateSwap, FirstWriteInsertsOnlyWhenNoRowExists)
{
    const std::string target = "/rest/v1/app_state?on_conflict=user_id&select=updated_at";
    // With ignore-duplicates an existing row wins: the second POST succeeds but returns no row and
    // changes nothing.
    const std::string prefer = "resolution=ignore-duplicates,return=representation";
    const auto first = m_service->call("POST", target,
        R"({"user_id":")" + m_user.id + R"(","state":{"from":"a"},"updated_at":"a0"})",
        headers(prefer));
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(first.body, R"([{"updated_at":"a0"}])");

    const auto second = m_service->call("POST", target,
        R"({"user_id":")" + m_user.id + R"(","state":{"from":"b"},"updated_at":"b0"})",
        headers(prefer));
    EXPECT_LT(second.status, 300);
    EXPECT_EQ(second.body, "[]");
    EXPECT_EQ(row()->state, R"({"from":"a"})");

    // An older planner's blind upsert still overwrites.
    put_row(R"({"from":"old planner"})", "c0");
    EXPECT_EQ(row()->state, R"({"from":"old planner"})");
}
