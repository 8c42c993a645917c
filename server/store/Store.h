#pragma once

#include "../Result.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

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
    std::string state; // the JSON text exactly as received
    std::string updated_at; // the text exactly as received
};

enum class UpsertOutcome { Inserted, Updated, MissingColumn };

// The service's storage: users, one-time codes, sessions with their refresh tokens, and the
// planner's table. SQLite in WAL mode with synchronous=FULL, so an acknowledged write survives a
// crash. One connection, serialised by a mutex; a Transaction holds it for several statements.
class Store {
public:
    static Result<std::unique_ptr<Store>> open(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Holds the store's lock and one SQLite transaction; rolls back unless committed.
    class Transaction {
    public:
        explicit Transaction(Store& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool commit();

    private:
        Store& m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_done = false;
    };

    std::optional<User> find_user_by_email(const std::string& email);
    std::optional<User> find_user_by_id(const std::string& id);
    std::optional<User> create_user(
        const std::string& email, const std::string& provider, int64_t now_ms);
    void record_sign_in(const std::string& user_id, const std::string& provider, int64_t now_ms);

    void put_code(const OtpCode& code);
    std::optional<OtpCode> find_code(const std::string& email);
    void set_code_attempts(const std::string& email, int attempts);
    void delete_code(const std::string& email);

    std::string create_session(
        const std::string& user_id, const std::string& amr_method, int64_t now);
    std::optional<Session> find_session(const std::string& id);
    void delete_session(const std::string& id);
    void delete_sessions_of_user(const std::string& user_id, const std::string& except_session);

    void insert_refresh_token(const std::string& token_hash, const std::string& session_id,
        const std::string& parent_hash, int64_t now);
    std::optional<RefreshToken> find_refresh_token(const std::string& token_hash);
    void revoke_refresh_token(int64_t id, int64_t now);
    std::optional<RefreshToken> active_refresh_token(const std::string& session_id);

    std::optional<AppStateRow> read_app_state(const std::string& user_id);
    Result<UpsertOutcome> upsert_app_state(const std::string& user_id,
        const std::optional<std::string>& state, const std::optional<std::string>& updated_at);
    // Sets the given columns of the user's row only while its updated_at is `expected` (any
    // row when nullopt), in one statement; the row as written, or nullopt when nothing matched.
    std::optional<AppStateRow> update_app_state_if(const std::string& user_id,
        const std::optional<std::string>& expected, const std::optional<std::string>& state,
        const std::optional<std::string>& updated_at);
    int64_t count_app_state_rows();

    std::string integrity_check();

private:
    explicit Store(sqlite3* database);
    bool execute(const char* sql);

    sqlite3* m_database;
    std::recursive_mutex m_mutex;
};

} // namespace vantress::sync
