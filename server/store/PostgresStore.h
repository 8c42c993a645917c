#pragma once

#include "Store.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

struct pg_conn;

namespace vantress::sync {

class PostgresConnection;

// The store in a PostgreSQL database, for several service processes serving the same users.
// A small pool of connections with their statements prepared once each; a transaction holds one
// connection for its thread. Transactions of different processes are serialised by one
// transaction-scoped advisory lock, as SQLite's single writer serialises them in one process,
// so the sign-in rules (single-use codes, refresh-token rotation) hold across processes. The
// planner's table is written without that lock, each write one atomic statement or transaction.
class PostgresStore final : public Store {
public:
    static Result<std::unique_ptr<Store>> open(const std::string& address);
    ~PostgresStore() override;

    std::optional<User> find_user_by_email(const std::string& email) override;
    std::optional<User> find_user_by_id(const std::string& id) override;
    std::optional<User> create_user(
        const std::string& email, const std::string& provider, int64_t now_ms) override;
    void record_sign_in(
        const std::string& user_id, const std::string& provider, int64_t now_ms) override;

    void put_code(const OtpCode& code) override;
    std::optional<OtpCode> find_code(const std::string& email) override;
    void set_code_attempts(const std::string& email, int attempts) override;
    void delete_code(const std::string& email) override;

    std::string create_session(
        const std::string& user_id, const std::string& amr_method, int64_t now) override;
    std::optional<Session> find_session(const std::string& id) override;
    void delete_session(const std::string& id) override;
    void delete_sessions_of_user(
        const std::string& user_id, const std::string& except_session) override;

    void insert_refresh_token(const std::string& token_hash, const std::string& session_id,
        const std::string& parent_hash, int64_t now) override;
    std::optional<RefreshToken> find_refresh_token(const std::string& token_hash) override;
    void revoke_refresh_token(int64_t id, int64_t now) override;
    std::optional<RefreshToken> active_refresh_token(const std::string& session_id) override;

    std::optional<AppStateRow> read_app_state(const std::string& user_id) override;
    UpsertResult upsert_app_state(
        const std::vector<AppStateWrite>& writes, OnConflict on_conflict) override;
    std::optional<WrittenRow> update_app_state_if(const std::string& user_id,
        const std::optional<std::string>& expected, const std::optional<std::string_view>& state,
        const std::optional<std::string>& updated_at) override;
    int64_t count_app_state_rows() override;
    std::string integrity_check() override;

    std::optional<PendingSignInRow> take_sign_in(
        const std::string& state, const std::string& provider, int64_t created_after) override;
    bool has_sign_in(
        const std::string& state, const std::string& provider, int64_t created_after) override;

protected:
    void delete_sign_ins_created_before(int64_t created_before) override;
    void keep_newest_sign_ins_of(const std::string& client, int64_t keep) override;
    int64_t count_sign_ins() override;
    bool drop_oldest_sign_in_of_busiest_client() override;
    void insert_sign_in(const PendingSignInRow& sign_in) override;
    std::optional<double> rate_tokens(
        const std::string& key, const RateRule& rule, double now) override;
    bool take_rate_token_now(const std::string& key, const RateRule& rule, double now) override;
    void delete_full_rate_buckets(double now) override;

    void begin_transaction() override;
    bool commit_transaction() override;
    void rollback_transaction() override;

private:
    PostgresStore() = default;

    // A connection for one call: the thread's transaction's, or one from the pool.
    class Lease {
    public:
        explicit Lease(PostgresStore& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PostgresConnection& operator*() const { return *m_connection; }
        PostgresConnection* operator->() const { return m_connection; }

    private:
        PostgresStore& m_store;
        PostgresConnection* m_connection;
        bool m_pooled;
    };

    PostgresConnection* acquire();
    void release(PostgresConnection* connection);

    std::vector<std::unique_ptr<PostgresConnection>> m_connections;
    std::vector<PostgresConnection*> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_returned;
};

} // namespace vantress::sync
