#pragma once

#include "../Result.h"

#include <atomic>
#include <cstdint>
#include <functional>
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

// A row as the store holds it while it is being read: valid only during the call it is given to.
struct AppStateView {
    std::string_view user_id;
    std::string_view state;
    std::string_view updated_at;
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

// A sign-in with a provider under way: the `state` handed to the provider names it.
struct PendingSignInRow {
    std::string state;
    std::string provider;
    std::string client; // the address that started it
    std::string redirect_to;
    std::string nonce;
    std::string browser_binding;
    int64_t created_at = 0; // unix seconds
};

// How many sign-ins may be under way and for how long: a client holds at most `per_client` (past
// it, its own oldest goes), and when `capacity` is reached the client holding the most gives up
// its oldest, so that a flood from one client never pushes out the sign-ins of others. Among
// clients holding as many, the one that started a sign-in last gives way: a flood from many
// addresses then churns through its own sign-ins, not the older ones of others.
struct SignInLimits {
    int64_t lifetime_seconds = 600;
    int64_t capacity = 10000;
    int64_t per_client = 16;
};

// A token bucket: `burst` at once, refilled at `per_second`.
struct RateRule {
    double per_second = 0;
    double burst = 1;
};

struct UpsertResult {
    WriteProblem problem = WriteProblem::None;
    std::string duplicate_user_id;
    bool inserted_any = false;
    std::vector<WrittenRow> rows; // one per row written; an ignored duplicate is not written
};

// The database address as the service may print it: a PostgreSQL address without its password
// (in the user part or as a `password` parameter); a file path as it is.
std::string database_for_log(const std::string& database);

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
    // Calls `use` with the user's row, if there is one, without copying the document first: an
    // answer is built straight from what the store read. False when there is no row.
    virtual bool read_app_state_with(
        const std::string& user_id, const std::function<void(const AppStateView&)>& use);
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

    // Pending sign-ins, shared by every process on the store. Adding one drops the expired ones
    // and keeps within `limits`; not to be called inside a transaction (it is one).
    void add_sign_in(const PendingSignInRow& sign_in, const SignInLimits& limits);
    // The sign-in of `state` with `provider`, removed so that no process can use it again;
    // nothing when unknown, used, or created before `created_after`.
    virtual std::optional<PendingSignInRow> take_sign_in(
        const std::string& state, const std::string& provider, int64_t created_after)
        = 0;
    virtual bool has_sign_in(
        const std::string& state, const std::string& provider, int64_t created_after)
        = 0;

    // Takes one token from the bucket `key` at `now` (unix seconds); false when it is empty.
    // Buckets are shared by every process on the store; full ones are deleted now and then.
    bool take_rate_token(const std::string& key, const RateRule& rule, double now);

    // "ok" when the database finds nothing wrong with itself.
    virtual std::string integrity_check() = 0;

protected:
    // The parts of add_sign_in, run inside its transaction.
    virtual void delete_sign_ins_created_before(int64_t created_before) = 0;
    virtual void keep_newest_sign_ins_of(const std::string& client, int64_t keep) = 0;
    virtual int64_t count_sign_ins() = 0;
    // Drops the oldest sign-in of the client holding the most; false when there is none.
    virtual bool drop_oldest_sign_in_of_busiest_client() = 0;
    virtual void insert_sign_in(const PendingSignInRow& sign_in) = 0;

    // The bucket's tokens at `now`, refill included, when it exists: a cheap read that lets an
    // empty bucket refuse without a write.
    virtual std::optional<double> rate_tokens(
        const std::string& key, const RateRule& rule, double now)
        = 0;
    // Takes a token atomically (one statement); false when the bucket holds less than one.
    virtual bool take_rate_token_now(const std::string& key, const RateRule& rule, double now) = 0;
    virtual void delete_full_rate_buckets(double now) = 0;

    virtual void begin_transaction() = 0;
    virtual bool commit_transaction() = 0;
    virtual void rollback_transaction() = 0;

private:
    std::atomic<double> m_rate_buckets_swept { 0 };
};

} // namespace vantress::sync
