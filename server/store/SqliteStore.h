#pragma once

#include "Store.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace vantress::sync {

// One SQLite connection with its prepared statements, kept for the connection's life.
class SqliteConnection {
public:
    explicit SqliteConnection(sqlite3* database);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_database; }
    // The statement for `sql` (a literal: its address is the key), prepared once.
    sqlite3_stmt* statement(const char* sql);
    bool execute(const char* sql);

private:
    sqlite3* m_database;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

// The store in one SQLite file, in WAL mode with synchronous=FULL.
//
// One writer connection; a few read-only connections beside it serve reads outside
// transactions (WAL lets them read the last commit while the writer works). Table writes from
// many requests are committed together by one writer thread (group commit): each waits for the
// commit of the batch that holds it, so one fdatasync acknowledges several writes and none is
// answered before it is durable.
class SqliteStore final : public Store {
public:
    static Result<std::unique_ptr<Store>> open(const std::string& path);
    ~SqliteStore() override;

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
    bool read_app_state_with(
        const std::string& user_id, const std::function<void(const AppStateView&)>& use) override;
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
    // A unit of work for the writer thread; false from `work` undoes only its own changes.
    struct Job {
        std::function<bool(SqliteConnection&)> work;
        bool done = false;
        std::string error;
    };

    explicit SqliteStore(std::unique_ptr<SqliteConnection> writer);
    bool in_transaction() const;
    void group_write(const std::function<bool(SqliteConnection&)>& work);
    void run_writer();

    template <typename Read> auto read(Read&& read_with);
    template <typename Write> auto write(Write&& write_with);

    std::unique_ptr<SqliteConnection> m_writer;
    std::recursive_mutex m_write_mutex;

    std::vector<std::unique_ptr<SqliteConnection>> m_readers;
    std::vector<SqliteConnection*> m_idle_readers;
    std::mutex m_reader_mutex;
    std::condition_variable m_reader_returned;

    std::mutex m_queue_mutex;
    std::condition_variable m_queue_filled;
    std::condition_variable m_batch_done;
    std::deque<Job*> m_queue;
    bool m_stopping = false;
    std::thread m_writer_thread;
};

} // namespace vantress::sync
