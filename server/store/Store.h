#pragma once

#include "../Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantress::sync {

struct User {
    std::string id;
    std::string email;
    std::string provider; // first provider the account signed in with: "email", "google"
    std::vector<std::string> providers;
    int64_t created_ms = 0;
    int64_t confirmed_ms = 0;
    int64_t last_sign_in_ms = 0;
    int64_t updated_ms = 0;
};

struct OtpCode {
    std::string email;
    std::string code_hash;
    int64_t expires_at = 0;
    int64_t sent_at = 0;
    int attempts = 0;
};

struct Session {
    std::string id;
    std::string user_id;
    std::string amr_method;
    int64_t created_at = 0;
};

struct RefreshToken {
    int64_t id = 0;
    std::string token_hash;
    std::string session_id;
    std::string parent_hash;
    bool revoked = false;
    int64_t updated_at = 0;
};

struct AppStateRow {
    std::string user_id;
    std::string state; // the JSON text as stored
    std::string updated_at; // the text exactly as received
};

// One row of an upsert. The document is a span of the request body, written without a copy;
// a column left out keeps its stored value.
struct AppStateWrite {
    std::string user_id;
    std::optional<std::string_view> state;
    std::optional<std::string> updated_at;
};

// What an upsert does with a row that already exists: refuse the whole request, update the
// columns given, or leave the row alone.
enum class OnConflict { Refuse, Merge, Ignore };

// A row as a write left it. The document is given only when the write did not carry it (the
// caller has it otherwise).
struct WrittenRow {
    std::string user_id;
    std::string updated_at;
    std::optional<std::string> stored_state;
};

enum class WriteProblem { None, Duplicate, MissingState, MissingUpdatedAt };

struct UpsertResult {
    WriteProblem problem = WriteProblem::None;
    std::string duplicate_user_id;
    bool inserted_any = false;
    std::vector<WrittenRow> rows; // one per row written; an ignored duplicate is not written
};

// Everything the service keeps: users, one-time codes, sessions with their refresh tokens, and
// the planner's table. Every write is durable before the call returns, so an acknowledged write
// survives a crash. Failures of the database itself are thrown (the service answers them 500).
//
// Two implementations: SQLite (a file, the default) and PostgreSQL (a "postgresql://" address,
// shared by several service processes).
class Store {
public:
    // Opens `database`: a PostgreSQL connection address, or the path of a SQLite file.
    static Result<std::unique_ptr<Store>> open(const std::string& database);
    virtual ~Store() = default;

    // Several calls as one unit: nothing is visible to others until commit(), and everything is
    // undone unless it is called. The calls go through the store as usual, on the same thread.
    class Transaction {
    public:
        explicit Transaction(Store& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool commit();

    private:
        Store& m_store;
        bool m_done = false;
    };

    virtual std::optional<User> find_user_by_email(const std::string& email) = 0;
    virtual std::optional<User> find_user_by_id(const std::string& id) = 0;
    virtual std::optional<User> create_user(
        const std::string& email, const std::string& provider, int64_t now_ms)
        = 0;
    virtual void record_sign_in(
        const std::string& user_id, const std::string& provider, int64_t now_ms)
        = 0;

    virtual void put_code(const OtpCode& code) = 0;
    virtual std::optional<OtpCode> find_code(const std::string& email) = 0;
    virtual void set_code_attempts(const std::string& email, int attempts) = 0;
    virtual void delete_code(const std::string& email) = 0;

    virtual std::string create_session(
        const std::string& user_id, const std::string& amr_method, int64_t now)
        = 0;
    virtual std::optional<Session> find_session(const std::string& id) = 0;
    virtual void delete_session(const std::string& id) = 0;
    virtual void delete_sessions_of_user(
        const std::string& user_id, const std::string& except_session)
        = 0;

    virtual void insert_refresh_token(const std::string& token_hash, const std::string& session_id,
        const std::string& parent_hash, int64_t now)
        = 0;
    virtual std::optional<RefreshToken> find_refresh_token(const std::string& token_hash) = 0;
    virtual void revoke_refresh_token(int64_t id, int64_t now) = 0;
    virtual std::optional<RefreshToken> active_refresh_token(const std::string& session_id) = 0;

    virtual std::optional<AppStateRow> read_app_state(const std::string& user_id) = 0;
    // Writes every row or none.
    virtual UpsertResult upsert_app_state(
        const std::vector<AppStateWrite>& writes, OnConflict on_conflict)
        = 0;
    // Sets the given columns of the user's row only while its updated_at is `expected` (any row
    // when nullopt), atomically; the row as written, or nullopt when nothing matched.
    virtual std::optional<WrittenRow> update_app_state_if(const std::string& user_id,
        const std::optional<std::string>& expected, const std::optional<std::string_view>& state,
        const std::optional<std::string>& updated_at)
        = 0;
    virtual int64_t count_app_state_rows() = 0;

    // "ok" when the database finds nothing wrong with itself.
    virtual std::string integrity_check() = 0;

protected:
    virtual void begin_transaction() = 0;
    virtual bool commit_transaction() = 0;
    virtual void rollback_transaction() = 0;
};

} // namespace vantress::sync
