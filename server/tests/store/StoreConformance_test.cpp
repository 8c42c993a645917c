// The store's behaviour, the same on every backend: each test runs on SQLite (a file, so the
// readers and the group-commit writer are in play) and on PostgreSQL (a throwaway cluster this
// program starts in a temporary directory).
#include "auth/Crypto.h"
#include "store/Store.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

using namespace vantress::sync;
namespace fs = std::filesystem;

namespace {

std::string run_quietly(const std::string& command)
{
    return command + " >/dev/null 2>&1";
}

// A PostgreSQL cluster of its own: initdb, then the server on a Unix socket only, as the
// postgres system user when run as root (the server refuses to run as root).
class PostgresCluster {
public:
    PostgresCluster()
    {
        const char* bin_override = std::getenv("PG_BIN");
        std::string bin = bin_override ? bin_override : "";
        if (bin.empty()) {
            for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql")) {
                const std::string candidate = (entry.path() / "bin").string();
                if (fs::exists(candidate + "/initdb") && candidate > bin)
                    bin = candidate;
            }
        }
        char pattern[] = "/tmp/vantress-store-pg.XXXXXX";
        m_directory = mkdtemp(pattern);
        const std::string as_owner = geteuid() == 0 ? "runuser -u postgres -- " : "";
        if (geteuid() == 0)
            std::system(("chown postgres: " + m_directory).c_str());
        m_stop = as_owner + bin + "/pg_ctl -D " + m_directory + "/data -m immediate stop";
        const bool started = std::system(run_quietly(as_owner + bin + "/initdb -D " + m_directory
                                 + "/data -U postgres --auth=trust -E UTF8 --locale=C.UTF-8")
                                             .c_str())
                == 0
            && std::system(run_quietly(as_owner + bin + "/pg_ctl -D " + m_directory + "/data -l "
                   + m_directory + "/server.log -w -o \"-c listen_addresses='' -k " + m_directory
                   + " -p 54330\" start")
                               .c_str())
                == 0;
        if (started)
            m_address = "postgresql:///postgres?host=" + m_directory + "&port=54330&user=postgres";
    }
    ~PostgresCluster()
    {
        std::system(run_quietly(m_stop).c_str());
        fs::remove_all(m_directory);
    }

    // A fresh database in the cluster, so each test starts empty.
    std::string new_database()
    {
        const std::string name = "t" + std::to_string(++m_databases);
        std::system(run_quietly("psql -X -q -h " + m_directory + " -p 54330 -U postgres -d "
            + "postgres -c 'CREATE DATABASE " + name + "'")
                        .c_str());
        return "postgresql:///" + name + "?host=" + m_directory + "&port=54330&user=postgres";
    }

    bool running() const { return !m_address.empty(); }

private:
    std::string m_directory;
    std::string m_stop;
    std::string m_address;
    int m_databases = 0;
};

PostgresCluster* cluster()
{
    static PostgresCluster instance;
    return &instance;
}

enum class Backend { Sqlite, Postgres };

class StoreConformance : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres) {
            ASSERT_TRUE(cluster()->running()) << "PostgreSQL could not be started";
            m_address = cluster()->new_database();
        } else {
            char pattern[] = "/tmp/vantress-store-sqlite.XXXXXX";
            m_directory = mkdtemp(pattern);
            m_address = m_directory + "/sync.db";
        }
        auto opened = Store::open(m_address);
        ASSERT_TRUE(opened.ok()) << opened.error();
        m_store = std::move(opened.value());
        m_user = *m_store->create_user("owner@x.org", "email", 1000);
    }
    void TearDown() override
    {
        m_store.reset();
        if (!m_directory.empty())
            fs::remove_all(m_directory);
    }

    // Documents compare as JSON: PostgreSQL keeps jsonb, which spaces and orders keys its way.
    static nlohmann::json document(const std::string& text) { return nlohmann::json::parse(text); }

    AppStateWrite write(const std::string& state, const std::string& updated_at)
    {
        return { m_user.id, std::string_view(keep(state)), updated_at };
    }
    const std::string& keep(std::string text)
    {
        m_texts.push_back(std::make_unique<std::string>(std::move(text)));
        return *m_texts.back();
    }

    std::string m_directory;
    std::string m_address;
    std::unique_ptr<Store> m_store;
    User m_user;
    std::vector<std::unique_ptr<std::string>> m_texts;
};

}

TEST_P(StoreConformance, UsersAreFoundByAddressAndIdAndCreatedOnce)
{
    EXPECT_EQ(m_store->find_user_by_email("owner@x.org")->id, m_user.id);
    EXPECT_EQ(m_store->find_user_by_id(m_user.id)->email, "owner@x.org");
    EXPECT_FALSE(m_store->find_user_by_id(new_uuid()).has_value());
    EXPECT_FALSE(m_store->find_user_by_id("not a uuid").has_value());
    EXPECT_EQ(m_store->create_user("owner@x.org", "google", 2000)->id, m_user.id);

    m_store->record_sign_in(m_user.id, "google", 3000);
    const auto user = m_store->find_user_by_id(m_user.id);
    EXPECT_EQ(user->providers, (std::vector<std::string> { "email", "google" }));
    EXPECT_EQ(user->last_sign_in_ms, 3000);
    EXPECT_EQ(user->created_ms, 1000);
}

TEST_P(StoreConformance, CodesSessionsAndRefreshTokensKeepWhatTheSignInRulesNeed)
{
    m_store->put_code({ "owner@x.org", "hash1", 100, 40, 0 });
    m_store->set_code_attempts("owner@x.org", 2);
    EXPECT_EQ(m_store->find_code("owner@x.org")->attempts, 2);
    m_store->put_code({ "owner@x.org", "hash2", 200, 50, 0 });
    const auto code = m_store->find_code("owner@x.org");
    EXPECT_EQ(code->code_hash, "hash2");
    EXPECT_EQ(code->attempts, 0);
    EXPECT_EQ(code->sent_at, 50);
    m_store->delete_code("owner@x.org");
    EXPECT_FALSE(m_store->find_code("owner@x.org").has_value());

    const std::string first = m_store->create_session(m_user.id, "otp", 10);
    const std::string second = m_store->create_session(m_user.id, "oauth", 11);
    EXPECT_EQ(m_store->find_session(first)->amr_method, "otp");
    m_store->insert_refresh_token("r1", first, "", 10);
    m_store->insert_refresh_token("r2", first, "r1", 12);
    const auto older = m_store->find_refresh_token("r1");
    m_store->revoke_refresh_token(older->id, 13);
    EXPECT_TRUE(m_store->find_refresh_token("r1")->revoked);
    EXPECT_EQ(m_store->active_refresh_token(first)->token_hash, "r2");
    EXPECT_EQ(m_store->find_refresh_token("r2")->parent_hash, "r1");

    m_store->delete_sessions_of_user(m_user.id, second);
    EXPECT_FALSE(m_store->find_session(first).has_value());
    EXPECT_FALSE(m_store->find_refresh_token("r2").has_value()); // gone with its session
    EXPECT_TRUE(m_store->find_session(second).has_value());
    m_store->delete_session(second);
    EXPECT_FALSE(m_store->find_session(second).has_value());
}

TEST_P(StoreConformance, TransactionsCommitTogetherOrNotAtAll)
{
    {
        Store::Transaction transaction(*m_store);
        m_store->put_code({ "owner@x.org", "kept", 100, 40, 0 });
        EXPECT_EQ(m_store->find_code("owner@x.org")->code_hash, "kept"); // its own write
        EXPECT_TRUE(transaction.commit());
    }
    {
        Store::Transaction transaction(*m_store);
        m_store->delete_code("owner@x.org");
        m_store->create_session(m_user.id, "otp", 10);
    }
    EXPECT_EQ(m_store->find_code("owner@x.org")->code_hash, "kept");
}

TEST_P(StoreConformance, UpsertInsertsMergesIgnoresOrRefusesAnExistingRow)
{
    auto result = m_store->upsert_app_state({ write(R"({"n":1})", "t1") }, OnConflict::Refuse);
    EXPECT_EQ(result.problem, WriteProblem::None);
    EXPECT_TRUE(result.inserted_any);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].updated_at, "t1");

    result = m_store->upsert_app_state({ write(R"({"n":2})", "t2") }, OnConflict::Refuse);
    EXPECT_EQ(result.problem, WriteProblem::Duplicate);
    result = m_store->upsert_app_state({ write(R"({"n":2})", "t2") }, OnConflict::Ignore);
    EXPECT_EQ(result.problem, WriteProblem::None);
    EXPECT_FALSE(result.inserted_any);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(m_store->read_app_state(m_user.id)->updated_at, "t1");

    result = m_store->upsert_app_state({ write(R"({"n":3, "s":"é"})", "t3") }, OnConflict::Merge);
    EXPECT_FALSE(result.inserted_any);
    EXPECT_EQ(result.rows.at(0).updated_at, "t3");
    EXPECT_FALSE(result.rows.at(0).stored_state.has_value()); // the caller has it
    EXPECT_EQ(document(m_store->read_app_state(m_user.id)->state), document(R"({"n":3,"s":"é"})"));

    // A merge that names only the time keeps the document, and gives it back.
    result = m_store->upsert_app_state(
        { AppStateWrite { m_user.id, std::nullopt, std::string("t4") } }, OnConflict::Merge);
    EXPECT_EQ(document(*result.rows.at(0).stored_state), document(R"({"n":3,"s":"é"})"));
    EXPECT_EQ(m_store->count_app_state_rows(), 1);
}

TEST_P(StoreConformance, ARowReadInPlaceIsTheRowAsStored)
{
    const auto read_in_place = [&](const std::string& user_id) {
        std::optional<AppStateRow> row;
        const bool found = m_store->read_app_state_with(user_id, [&](const AppStateView& view) {
            row = AppStateRow { std::string(view.user_id), std::string(view.state),
                std::string(view.updated_at) };
        });
        EXPECT_EQ(found, row.has_value());
        return row;
    };
    EXPECT_FALSE(read_in_place(m_user.id).has_value());
    m_store->upsert_app_state(
        { write(R"({"n":1,"s":"é"})", "2025-03-04T09:15:02.318Z") }, OnConflict::Refuse);
    const auto row = read_in_place(m_user.id);
    ASSERT_TRUE(row.has_value());
    const auto stored = m_store->read_app_state(m_user.id);
    EXPECT_EQ(row->user_id, stored->user_id);
    EXPECT_EQ(row->state, stored->state);
    EXPECT_EQ(row->updated_at, "2025-03-04T09:15:02.318Z");
}

TEST_P(StoreConformance, AnUpsertMissingAColumnWritesNothing)
{
    const auto other = m_store->create_user("other@x.org", "email", 1000);
    const auto result = m_store->upsert_app_state(
        { AppStateWrite { other->id, std::string_view(keep("{}")), std::string("t") },
            AppStateWrite { m_user.id, std::nullopt, std::string("t") } },
        OnConflict::Merge);
    EXPECT_EQ(result.problem, WriteProblem::MissingState);
    EXPECT_EQ(m_store->count_app_state_rows(), 0);
}

TEST_P(StoreConformance, SwapWritesOnlyOnTheTokenSeenAndOneOfManyRacersWins)
{
    m_store->upsert_app_state({ write("{}", "base") }, OnConflict::Refuse);
    EXPECT_FALSE(
        m_store->update_app_state_if(m_user.id, std::string("stale"), keep("{}"), "x").has_value());

    std::atomic<int> winners = 0;
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&, i] {
            const std::string state = R"({"by":)" + std::to_string(i) + "}";
            if (m_store->update_app_state_if(m_user.id, std::string("base"),
                    std::string_view(state), "w" + std::to_string(i)))
                ++winners;
        });
    }
    for (auto& racer : racers)
        racer.join();
    EXPECT_EQ(winners, 1);
    const auto row = m_store->read_app_state(m_user.id);
    EXPECT_EQ(document(row->state)["by"], std::stoi(row->updated_at.substr(1)));

    // Nothing matches another user's id, even with the right token.
    const auto other = m_store->create_user("other@x.org", "email", 1000);
    EXPECT_FALSE(
        m_store->update_app_state_if(other->id, row->updated_at, keep("{}"), "y").has_value());
}

// Many writers at once: every acknowledged write is in the file, read back by a fresh store.
TEST_P(StoreConformance, EveryAcknowledgedWriteOfManyConcurrentOnesIsStored)
{
    std::vector<User> users;
    for (int i = 0; i < 16; ++i)
        users.push_back(*m_store->create_user("w" + std::to_string(i) + "@x.org", "email", 1));
    std::vector<std::thread> writers;
    for (int i = 0; i < 16; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                const std::string state = "{\"n\":" + std::to_string(n) + "}";
                m_store->upsert_app_state(
                    { AppStateWrite { users[i].id, std::string_view(state), std::to_string(n) } },
                    OnConflict::Merge);
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    m_store.reset();
    m_store = std::move(Store::open(m_address).value());
    for (const auto& user : users)
        EXPECT_EQ(m_store->read_app_state(user.id)->updated_at, "19");
    EXPECT_EQ(m_store->integrity_check(), "ok");
}

namespace {

PendingSignInRow sign_in(const std::string& state, const std::string& client, int64_t now,
    const std::string& provider = "google")
{
    return { state, provider, client, "https://plan.example.org/app", "nonce-" + state,
        "binding-" + state, now };
}

}

TEST_P(StoreConformance, ASignInStartedOnOneProcessIsTakenOnceOnAnyWithinItsLifetime)
{
    const SignInLimits limits { 600, 100, 16 };
    auto other = std::move(Store::open(m_address).value()); // a second process on the database
    m_store->add_sign_in(sign_in("first", "192.0.2.1", 1000), limits);
    m_store->add_sign_in(sign_in("second", "192.0.2.1", 1000), limits);

    EXPECT_TRUE(other->has_sign_in("first", "google", 1000 - 600));
    EXPECT_FALSE(other->has_sign_in("first", "github", 1000 - 600)) << "another provider's";
    EXPECT_FALSE(other->take_sign_in("first", "github", 1000 - 600));
    const auto taken = other->take_sign_in("first", "google", 1000 - 600);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->redirect_to, "https://plan.example.org/app");
    EXPECT_EQ(taken->nonce, "nonce-first");
    EXPECT_EQ(taken->browser_binding, "binding-first");
    EXPECT_EQ(taken->created_at, 1000);
    EXPECT_FALSE(m_store->take_sign_in("first", "google", 1000 - 600)) << "good for one callback";
    EXPECT_FALSE(m_store->take_sign_in("made-up", "google", 0));

    EXPECT_FALSE(m_store->has_sign_in("second", "google", 1600 - 600)) << "expired";
    EXPECT_FALSE(m_store->take_sign_in("second", "google", 1600 - 600));

    // Two callbacks with one state on two processes at once: one of them signs in.
    for (int round = 0; round < 5; ++round) {
        const std::string state = "raced" + std::to_string(round);
        m_store->add_sign_in(sign_in(state, "192.0.2.2", 2000), limits);
        std::atomic<int> winners = 0;
        std::vector<std::thread> callbacks;
        for (Store* store : { m_store.get(), other.get(), m_store.get(), other.get() }) {
            callbacks.emplace_back([&, store] {
                if (store->take_sign_in(state, "google", 2000 - 600))
                    ++winners;
            });
        }
        for (auto& callback : callbacks)
            callback.join();
        EXPECT_EQ(winners, 1);
    }
}

TEST_P(StoreConformance, AFloodOfSignInsPushesOutOnlyTheFloodersOwn)
{
    const SignInLimits limits { 600, 100, 16 };
    auto other = std::move(Store::open(m_address).value());
    m_store->add_sign_in(sign_in("honest", "192.0.2.1", 0), limits);
    for (int client = 0; client < 40; ++client)
        m_store->add_sign_in(
            sign_in("other" + std::to_string(client), "198.51.100." + std::to_string(client), 0),
            limits);
    // One client, through both processes: it keeps only its 16 newest.
    for (int i = 0; i < 60; ++i)
        (i % 2 ? other : m_store)
            ->add_sign_in(sign_in("flood" + std::to_string(i), "203.0.113.7", 0), limits);
    EXPECT_TRUE(m_store->has_sign_in("honest", "google", -1));
    for (int client = 0; client < 40; ++client)
        EXPECT_TRUE(m_store->has_sign_in("other" + std::to_string(client), "google", -1));
    EXPECT_TRUE(m_store->has_sign_in("flood59", "google", -1));
    EXPECT_TRUE(m_store->has_sign_in("flood44", "google", -1));
    EXPECT_FALSE(m_store->has_sign_in("flood43", "google", -1));

    // Many clients at once fill the store: the ones holding the most give way first, and among
    // equals the newest, so the sign-ins started before the flood stay.
    for (int client = 0; client < 200; ++client)
        m_store->add_sign_in(
            sign_in("many" + std::to_string(client), "2001:db8::" + std::to_string(client), 1),
            limits);
    EXPECT_TRUE(m_store->has_sign_in("honest", "google", -1));
    EXPECT_TRUE(m_store->has_sign_in("other39", "google", -1));
    EXPECT_TRUE(m_store->has_sign_in("many199", "google", -1));

    // Expired sign-ins make room before anyone else's does.
    m_store->add_sign_in(sign_in("later", "192.0.2.9", 700), limits);
    EXPECT_TRUE(m_store->has_sign_in("later", "google", 100));
    EXPECT_FALSE(m_store->take_sign_in("honest", "google", -1));
}

TEST_P(StoreConformance, RateBucketsAllowABurstRefillAtTheirRateAndAreSharedByProcesses)
{
    auto other = std::move(Store::open(m_address).value());
    const RateRule rule { 0.1, 3 }; // one token every 10 s, three at once
    const double start = 1'800'000'000;
    EXPECT_TRUE(m_store->take_rate_token("otp:192.0.2.1", rule, start));
    EXPECT_TRUE(other->take_rate_token("otp:192.0.2.1", rule, start));
    EXPECT_TRUE(m_store->take_rate_token("otp:192.0.2.1", rule, start));
    EXPECT_FALSE(other->take_rate_token("otp:192.0.2.1", rule, start));
    EXPECT_TRUE(other->take_rate_token("otp:192.0.2.2", rule, start)) << "per key";
    EXPECT_FALSE(m_store->take_rate_token("otp:192.0.2.1", rule, start + 9.9));
    EXPECT_TRUE(other->take_rate_token("otp:192.0.2.1", rule, start + 10));
    EXPECT_FALSE(m_store->take_rate_token("otp:192.0.2.1", rule, start + 10));
    // Refilled, never past the burst, including after the full buckets were swept away.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_store->take_rate_token("otp:192.0.2.1", rule, start + 1000));
    EXPECT_FALSE(other->take_rate_token("otp:192.0.2.1", rule, start + 1000));

    // Inside a transaction that is undone, the token taken is given back.
    {
        Store::Transaction transaction(*m_store);
        EXPECT_TRUE(m_store->take_rate_token("mail:", { 0, 1 }, start));
    }
    EXPECT_TRUE(other->take_rate_token("mail:", { 0, 1 }, start));
    EXPECT_FALSE(m_store->take_rate_token("mail:", { 0, 1 }, start + 3600));

    // Many takes at once from two processes: exactly the burst is granted.
    std::atomic<int> granted = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            Store& store = i % 2 ? *other : *m_store;
            for (int n = 0; n < 5; ++n) {
                if (store.take_rate_token("client-mail:198.51.100.1", { 0, 10 }, start))
                    ++granted;
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(granted, 10);
}

TEST(DatabaseForLog, LeavesOutThePasswordOfAPostgresAddress)
{
    const struct {
        std::string address;
        std::string shown;
    } cases[] = {
        { "/var/lib/vantress-sync/sync.db", "/var/lib/vantress-sync/sync.db" },
        { "postgresql://vantress@db.example.org/vantress?sslmode=verify-full",
            "postgresql://vantress@db.example.org/vantress?sslmode=verify-full" },
        { "postgresql://vantress:s3cr3t@db.example.org:5432/vantress",
            "postgresql://vantress:***@db.example.org:5432/vantress" },
        { "postgres://u:p%40ss@db/v?password=other&sslmode=require",
            "postgres://u:***@db/v?password=***&sslmode=require" },
        { "postgresql:///vantress?host=/run/postgresql&password=x",
            "postgresql:///vantress?host=/run/postgresql&password=***" },
        { "postgresql://db.example.org/v?user=me@example.org",
            "postgresql://db.example.org/v?user=me@example.org" },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(database_for_log(entry.address), entry.shown) << entry.address;
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreConformance,
    ::testing::Values(Backend::Sqlite, Backend::Postgres),
    [](const ::testing::TestParamInfo<Backend>& info) {
        return info.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
    });
