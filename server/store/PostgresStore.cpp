/*
 * Keeps users, one-time codes, sessions, refresh tokens, app state, pending sign-ins and rate
 * limits in PostgreSQL through a fixed pool of connections. Each store method borrows a connection
 * with a Lease, runs prepared SQL on it and copies the rows into plain structs. begin_transaction
 * ties one connection to the calling thread, so later leases on that thread join the transaction
 * until commit or rollback, which must come from the same thread. Database errors leave as
 * exceptions, except while opening, committing or rolling back.
 */
#include "PostgresStore.h"

#include "../auth/Crypto.h"

#include <charconv>
#include <libpq-fe.h>
#include <stdexcept>

namespace vantress::sync {

namespace {

    // The number of threads that can hold a connection at once. A ninth waits in acquire(), and an
    // open transaction occupies its connection until it ends.
    constexpr size_t CONNECTIONS = 8;
    constexpr unsigned TEXT_TYPE = 25; // every parameter is sent as text and cast in the SQL
    // Any fixed number: the key of the lock that serialises transactions between processes.
    constexpr const char* TRANSACTION_LOCK = "SELECT pg_advisory_xact_lock(7406213)";

    // The same tables as the SQLite store, in PostgreSQL's types; app_state has the columns of
    // the hosted project's table (uuid, jsonb, text updated_at). Processes starting at once take
    // turns, as CREATE ... IF NOT EXISTS alone can collide.
    constexpr const char* SCHEMA = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(7406214);
CREATE TABLE IF NOT EXISTS users (
    id uuid PRIMARY KEY,
    email text NOT NULL UNIQUE,
    provider text NOT NULL,
    providers text NOT NULL,
    created_ms bigint NOT NULL,
    confirmed_ms bigint NOT NULL,
    last_sign_in_ms bigint NOT NULL,
    updated_ms bigint NOT NULL
);
CREATE TABLE IF NOT EXISTS otp_codes (
    email text PRIMARY KEY,
    code_hash text NOT NULL,
    expires_at bigint NOT NULL,
    sent_at bigint NOT NULL,
    attempts integer NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
    id uuid PRIMARY KEY,
    user_id uuid NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    amr_method text NOT NULL,
    created_at bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
    id bigserial PRIMARY KEY,
    token_hash text NOT NULL UNIQUE,
    session_id uuid NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    parent_hash text NOT NULL,
    revoked boolean NOT NULL DEFAULT false,
    updated_at bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE IF NOT EXISTS app_state (
    user_id uuid PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    state jsonb NOT NULL,
    updated_at text NOT NULL
);
CREATE TABLE IF NOT EXISTS pending_sign_ins (
    seq bigserial PRIMARY KEY,
    state text NOT NULL UNIQUE,
    provider text NOT NULL,
    client text NOT NULL,
    redirect_to text NOT NULL,
    nonce text NOT NULL,
    browser_binding text NOT NULL,
    created_at bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS pending_sign_ins_client ON pending_sign_ins(client, seq);
CREATE INDEX IF NOT EXISTS pending_sign_ins_created ON pending_sign_ins(created_at);
CREATE TABLE IF NOT EXISTS rate_limits (
    bucket text PRIMARY KEY,
    tokens float8 NOT NULL,
    updated_at float8 NOT NULL,
    per_second float8 NOT NULL,
    burst float8 NOT NULL
);
COMMIT;
)sql";

    // A text parameter; nullopt is SQL NULL.
    using Param = std::optional<std::string_view>;

    // Owns one libpq result and frees it on destruction. The result does not depend on the
    // connection, so Rows may be read after the lease that produced it has gone back to the pool.
    class Rows {
    public:
        explicit Rows(PGresult* result)
            : m_result(result)
        {
        }
        ~Rows() { PQclear(m_result); }
        Rows(Rows&& other) noexcept
            : m_result(other.m_result)
        {
            // Emptied so that the moved-from object clears a null pointer, which PQclear ignores,
            // and not the same result twice.
            other.m_result = nullptr;
        }
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;

        int count() const { return PQntuples(m_result); }
        bool empty() const { return count() == 0; }
        // Rows affected by the last command. libpq gives this as text, so an INSERT that met ON
        // CONFLICT DO NOTHING reads as 0.
        int64_t changed() const { return std::atoll(PQcmdTuples(m_result)); }
        bool null(int row, int column) const { return PQgetisnull(m_result, row, column); }
        // Copies by the reported length, so the string stays valid after the result is freed. SQL
        // NULL comes out as an empty string; use optional_text where the difference matters.
        std::string text(int row, int column) const
        {
            return std::string(PQgetvalue(m_result, row, column),
                static_cast<size_t>(PQgetlength(m_result, row, column)));
        }
        std::optional<std::string> optional_text(int row, int column) const
        {
            if (null(row, column))
                return std::nullopt;
            return text(row, column);
        }
        // Results are requested in text format, so integers arrive as decimal digits. SQL NULL
        // reads as 0.
        int64_t integer(int row, int column) const
        {
            return std::atoll(PQgetvalue(m_result, row, column));
        }

    private:
        PGresult* m_result;
    };

}

// One connection with the statements it has prepared, each prepared on first use.
class PostgresConnection {
public:
    // Takes ownership of the handle, connected or not; the destructor finishes it either way.
    explicit PostgresConnection(PGconn* connection)
        : m_connection(connection)
    {
    }
    ~PostgresConnection() { PQfinish(m_connection); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Runs `sql` (a literal: its address names the prepared statement) with `params`.
    Rows run(const char* sql, std::initializer_list<Param> params)
    {
        // Looked up by pointer, not by content. SQL built at run time in a reused buffer would
        // find the statement prepared for the earlier text.
        auto found = m_prepared.find(sql);
        if (found == m_prepared.end()) {
            // The map's size gives the next free name: s0, s1 and so on. If preparing fails, check
            // throws before the entry is added, so the next try uses the same name again.
            const std::string name = "s" + std::to_string(m_prepared.size());
            const std::vector<unsigned> types(params.size(), TEXT_TYPE);
            check(PQprepare(m_connection, name.c_str(), sql, static_cast<int>(params.size()),
                reinterpret_cast<const Oid*>(types.data())));
            found = m_prepared.emplace(sql, name).first;
        }
        // These arrays point into the caller's strings, which must stay alive until PQexecPrepared
        // returns. Temporaries in the argument list do, as they last to the end of the calling
        // statement.
        std::vector<const char*> values;
        std::vector<int> lengths;
        // Binary format: a text parameter's bytes are sent as they are, without a terminator.
        const std::vector<int> formats(params.size(), 1);
        for (const Param& param : params) {
            // A null pointer is how libpq is told to send SQL NULL; the length beside it is then
            // ignored.
            values.push_back(param ? param->data() : nullptr);
            lengths.push_back(param ? static_cast<int>(param->size()) : 0);
        }
        // The final 0 asks for results as text, the form that the readers in Rows expect.
        return check(PQexecPrepared(m_connection, found->second.c_str(),
            static_cast<int>(params.size()), values.data(), lengths.data(), formats.data(), 0));
    }

    // Sends plain SQL without parameters. The schema needs this route, since a prepared statement
    // can hold one command and the schema script holds many.
    void execute(const char* sql) { check(PQexec(m_connection, sql)); }

    // Reads the state libpq has recorded and sends nothing, so acquire() can afford it on each
    // lease.
    bool healthy() const { return PQstatus(m_connection) == CONNECTION_OK; }
    void reset()
    {
        PQreset(m_connection);
        // Prepared statements belong to the server session and are gone after a reconnect. Keeping
        // the names would make run() execute statements that the new session does not know.
        m_prepared.clear();
    }

private:
    // Takes over the result: on success it moves into Rows, on failure it is cleared here before
    // throwing.
    Rows check(PGresult* result)
    {
        const auto status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return Rows(result);
        // libpq can return no result at all, for instance when it cannot send the command.
        // PQresultStatus treats null as a fatal error, and the text then comes from the
        // connection. The message is copied before PQclear frees it.
        std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection);
        PQclear(result);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        throw std::runtime_error("database: " + message);
    }

    PGconn* m_connection;
    std::unordered_map<const char*, std::string> m_prepared;
};

namespace {

    // The connection of the transaction this thread holds, if any.
    thread_local const PostgresStore* t_transaction_store = nullptr;
    // Set and cleared together with the store pointer above. The store is kept so that a lease on
    // a different store does not pick up this connection.
    thread_local PostgresConnection* t_transaction_connection = nullptr;

    std::string number(int64_t value)
    {
        return std::to_string(value);
    }

    // The shortest text that reads back as the same double.
    std::string real_number(double value)
    {
        // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
        // to_chars ignores the locale and writes no terminator, hence the end pointer.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    }

    // Inverse of split for the providers column: {"a", "b"} becomes "a,b". A name that contains a
    // comma would come back as two.
    std::string join(const std::vector<std::string>& parts)
    {
        std::string out;
        for (const auto& part : parts)
            out += (out.empty() ? "" : ",") + part;
        return out;
    }

    // Empty text gives an empty list. For "a,b" the first part ends at 1, the second runs to the
    // end, and start = 4 stops the loop.
    std::vector<std::string> split(const std::string& text)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string::npos)
                end = text.size();
            parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    }

    // Reads columns by position, so it must stay in step with the column lists of USER_BY_EMAIL
    // and USER_BY_ID. Both look up a unique column, so row 0 is the only one there can be.
    std::optional<User> user_of(const Rows& rows)
    {
        if (rows.empty())
            return std::nullopt;
        User user;
        user.id = rows.text(0, 0);
        user.email = rows.text(0, 1);
        user.provider = rows.text(0, 2);
        user.providers = split(rows.text(0, 3));
        user.created_ms = rows.integer(0, 4);
        user.confirmed_ms = rows.integer(0, 5);
        user.last_sign_in_ms = rows.integer(0, 6);
        user.updated_ms = rows.integer(0, 7);
        return user;
    }

    // Column positions follow the SELECT lists in find_refresh_token and active_refresh_token,
    // which have to stay the same.
    std::optional<RefreshToken> refresh_of(const Rows& rows)
    {
        if (rows.empty())
            return std::nullopt;
        RefreshToken token;
        token.id = rows.integer(0, 0);
        token.token_hash = rows.text(0, 1);
        token.session_id = rows.text(0, 2);
        token.parent_hash = rows.text(0, 3);
        // PostgreSQL writes booleans in text results as "t" and "f".
        token.revoked = rows.text(0, 4) == "t";
        token.updated_at = rows.integer(0, 5);
        return token;
    }

    constexpr const char* USER_BY_EMAIL
        = "SELECT id::text, email, provider, providers, created_ms, confirmed_ms, "
          "last_sign_in_ms, updated_ms FROM users WHERE email = $1";
    constexpr const char* USER_BY_ID
        = "SELECT id::text, email, provider, providers, created_ms, confirmed_ms, "
          "last_sign_in_ms, updated_ms FROM users WHERE id = $1::uuid";
    // A null $1 or $2 keeps the stored value, and a null $4 drops the comparison. The state is
    // sent back only when the caller did not supply one, which spares returning a document the
    // caller already has.
    constexpr const char* UPDATE_APP_STATE
        = "UPDATE app_state SET state = coalesce($1::jsonb, state), "
          "updated_at = coalesce($2, updated_at) "
          "WHERE user_id = $3::uuid AND ($4::text IS NULL OR updated_at = $4) "
          "RETURNING updated_at, CASE WHEN $1::text IS NULL THEN state::text END";
    // A conflict shows up as zero changed rows instead of an error. An error would abort the
    // surrounding transaction; this way upsert_app_state can decide what to do.
    constexpr const char* INSERT_APP_STATE
        = "INSERT INTO app_state (user_id, state, updated_at) VALUES ($1::uuid, $2::jsonb, $3) "
          "ON CONFLICT (user_id) DO NOTHING";

    // Shared by the merge path, which passes no `expected`, and by the conditional swap. Nullopt
    // means that nothing was written, either because the user has no row or because its updated_at
    // differs: with "t1" expected and "t2" stored, the row is left alone. A non-null `state` must
    // be valid JSON, or the cast makes the statement fail.
    std::optional<WrittenRow> update_row(PostgresConnection& connection, const std::string& user_id,
        const std::optional<std::string>& expected, const std::optional<std::string_view>& state,
        const std::optional<std::string>& updated_at)
    {
        const Rows rows = connection.run(UPDATE_APP_STATE,
            { state, updated_at ? Param(*updated_at) : std::nullopt, user_id,
                expected ? Param(*expected) : std::nullopt });
        if (rows.empty())
            return std::nullopt;
        return WrittenRow { user_id, rows.text(0, 0), rows.optional_text(0, 1) };
    }

}

// Opens all connections before touching the schema. If any step fails, the half-built store is
// destroyed on return and closes those already open.
Result<std::unique_ptr<Store>> PostgresStore::open(const std::string& address)
{
    using R = Result<std::unique_ptr<Store>>;
    std::unique_ptr<PostgresStore> store(new PostgresStore());
    for (size_t i = 0; i < CONNECTIONS; ++i) {
        PGconn* handle = PQconnectdb(address.c_str());
        // Wrapped before the status check, because a failed handle still has to be finished.
        auto connection = std::make_unique<PostgresConnection>(handle);
        if (PQstatus(handle) != CONNECTION_OK) {
            // The address may hold a password: the message names the server, never the address.
            std::string message = PQerrorMessage(handle);
            while (!message.empty() && message.back() == '\n')
                message.pop_back();
            return R::failure("cannot connect to the PostgreSQL database: " + message);
        }
        // Replaces libpq's default of printing notices to stderr. Otherwise each start on an
        // existing database would report the tables that already exist.
        PQsetNoticeProcessor(
            handle, [](void*, const char*) {}, nullptr);
        // m_idle holds plain pointers to the free connections; m_connections owns them for the
        // life of the store.
        store->m_idle.push_back(connection.get());
        store->m_connections.push_back(std::move(connection));
    }
    try {
        // Run once, on one connection, as the tables are shared by the others.
        store->m_connections.front()->execute(SCHEMA);
    } catch (const std::exception& error) {
        return R::failure(std::string("cannot prepare the PostgreSQL database: ") + error.what());
    }
    return R::success(std::move(store));
}

// Defined here because destroying the owned connections needs the complete PostgresConnection,
// defined above.
PostgresStore::~PostgresStore() = default;

// Blocks without a time limit until a connection is free. Each call must be matched by release(),
// which Lease does for single statements and the transaction methods do for theirs.
PostgresConnection* PostgresStore::acquire()
{
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [this] { return !m_idle.empty(); });
    // The connection returned last is taken first, so under light load the same few are reused
    // with their statements already prepared.
    PostgresConnection* connection = m_idle.back();
    m_idle.pop_back();
    // Unlocked before the health check, since reconnecting can take long and would hold up threads
    // that return or take other connections.
    lock.unlock();
    // A connection the server dropped (a restart, say) is opened again before use.
    if (!connection->healthy())
        connection->reset();
    return connection;
}

void PostgresStore::release(PostgresConnection* connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(connection);
    }
    // Notified after the mutex is free, so the woken thread can take it at once. One is enough, as
    // one connection came back.
    m_returned.notify_one();
}

PostgresStore::Lease::Lease(PostgresStore& store)
    : m_store(store)
    , m_pooled(t_transaction_store != &store)
{
    m_connection = m_pooled ? store.acquire() : t_transaction_connection;
}

PostgresStore::Lease::~Lease()
{
    // A transaction's connection is not returned here; commit_transaction or rollback_transaction
    // does that.
    if (m_pooled)
        m_store.release(m_connection);
}

// A thread must end its transaction before starting another. A second call would take a different
// connection and then wait for the advisory lock that the first one still holds.
void PostgresStore::begin_transaction()
{
    PostgresConnection* connection = acquire();
    try {
        connection->execute("BEGIN");
        // PostgreSQL drops this lock by itself at COMMIT or ROLLBACK, so there is no unlock step.
        connection->run(TRANSACTION_LOCK, {});
    } catch (...) {
        try {
            // Ends a transaction that may already have begun, so that the connection does not
            // enter the pool with it open. A failure here is swallowed so that the caller gets the
            // original error.
            connection->execute("ROLLBACK");
        } catch (...) {
        }
        release(connection);
        throw;
    }
    // Set last, once BEGIN and the lock have succeeded, so a failed start leaves the thread
    // without a transaction.
    t_transaction_store = this;
    t_transaction_connection = connection;
}

// Needs a transaction begun on this thread. An error from COMMIT becomes false instead of an
// exception, so the connection goes back to the pool on either path.
bool PostgresStore::commit_transaction()
{
    PostgresConnection* connection = t_transaction_connection;
    // Detached before COMMIT, so whatever its outcome, this thread's next lease comes from the
    // pool.
    t_transaction_store = nullptr;
    t_transaction_connection = nullptr;
    bool committed = true;
    try {
        connection->execute("COMMIT");
    } catch (const std::exception&) {
        committed = false;
    }
    release(connection);
    return committed;
}

// Also needs a transaction begun on this thread. Errors are ignored, which lets it run while
// another error is being handled.
void PostgresStore::rollback_transaction()
{
    PostgresConnection* connection = t_transaction_connection;
    t_transaction_store = nullptr;
    t_transaction_connection = nullptr;
    try {
        connection->execute("ROLLBACK");
    } catch (const std::exception&) {
    }
    release(connection);
}

std::optional<User> PostgresStore::find_user_by_email(const std::string& email)
{
    // The lease is a temporary that lasts to the end of this statement, so the connection returns
    // to the pool as soon as the row has been copied. The one-line methods below work the same
    // way.
    return user_of(Lease(*this)->run(USER_BY_EMAIL, { email }));
}

std::optional<User> PostgresStore::find_user_by_id(const std::string& id)
{
    // An id that is no uuid cannot match a row. Sending it would make the cast fail, and inside a
    // transaction that error would abort the earlier work too.
    if (!is_uuid(id))
        return std::nullopt;
    return user_of(Lease(*this)->run(USER_BY_ID, { id }));
}

// Returns the existing user, unchanged, when the email is already taken. The id, provider and
// times can therefore differ from what was asked for; adding the new provider is left to
// record_sign_in.
std::optional<User> PostgresStore::create_user(
    const std::string& email, const std::string& provider, int64_t now_ms)
{
    // One lease covers both the insert and the fallback lookup.
    Lease connection(*this);
    User user;
    user.id = new_uuid();
    user.email = email;
    user.provider = provider;
    user.providers = { provider };
    user.created_ms = user.confirmed_ms = user.last_sign_in_ms = user.updated_ms = now_ms;
    const std::string now = number(now_ms);
    // `provider` is sent twice because the second fills the comma-separated providers column, a
    // list of one at this point. All four times share $5.
    const Rows inserted = connection->run(
        "INSERT INTO users (id, email, provider, providers, created_ms, confirmed_ms, "
        "last_sign_in_ms, updated_ms) VALUES ($1::uuid, $2, $3, $4, $5::bigint, $5::bigint, "
        "$5::bigint, $5::bigint) ON CONFLICT (email) DO NOTHING",
        { user.id, email, provider, provider, now });
    // Zero changed rows means the email was there first, perhaps through another process a moment
    // ago.
    if (inserted.changed() == 0)
        return user_of(connection->run(USER_BY_EMAIL, { email }));
    return user;
}

void PostgresStore::record_sign_in(
    const std::string& user_id, const std::string& provider, int64_t now_ms)
{
    Lease connection(*this);
    auto user = user_of(connection->run(USER_BY_ID, { user_id }));
    // An unknown user is ignored; no row is created.
    if (!user)
        return;
    bool known = false;
    for (const auto& existing : user->providers)
        known = known || existing == provider;
    // The provider is appended once, so "a,b" stays "a,b" on another sign-in with b. The single
    // provider column keeps the one given at creation.
    if (!known)
        user->providers.push_back(provider);
    // confirmed_ms is filled in only while it is 0, so later sign-ins keep the first confirmation
    // time.
    const std::string now = number(now_ms);
    connection->run("UPDATE users SET last_sign_in_ms = $1::bigint, updated_ms = $1::bigint, "
                    "providers = $2, confirmed_ms = CASE WHEN confirmed_ms = 0 THEN $1::bigint "
                    "ELSE confirmed_ms END WHERE id = $3::uuid",
        { now, join(user->providers), user_id });
}

// The email is the primary key, so an address has one code at most. A new code overwrites the old
// one and starts its attempts at zero, whatever code.attempts holds.
void PostgresStore::put_code(const OtpCode& code)
{
    Lease(*this)->run(
        "INSERT INTO otp_codes (email, code_hash, expires_at, sent_at, attempts) "
        "VALUES ($1, $2, $3::bigint, $4::bigint, 0) ON CONFLICT (email) DO UPDATE SET "
        "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
        "sent_at = excluded.sent_at, attempts = 0",
        { code.email, code.code_hash, number(code.expires_at), number(code.sent_at) });
}

std::optional<OtpCode> PostgresStore::find_code(const std::string& email)
{
    // Expiry is not tested here: an expired code is returned like any other, with its expires_at
    // for the caller to compare.
    const Rows rows = Lease(*this)->run(
        "SELECT email, code_hash, expires_at, sent_at, attempts FROM otp_codes WHERE email = $1",
        { email });
    if (rows.empty())
        return std::nullopt;
    return OtpCode { rows.text(0, 0), rows.text(0, 1), rows.integer(0, 2), rows.integer(0, 3),
        static_cast<int>(rows.integer(0, 4)) };
}

// Stores the given count as it is, adding nothing itself. An email without a code changes no row.
void PostgresStore::set_code_attempts(const std::string& email, int attempts)
{
    Lease(*this)->run("UPDATE otp_codes SET attempts = $1::integer WHERE email = $2",
        { number(attempts), email });
}

void PostgresStore::delete_code(const std::string& email)
{
    Lease(*this)->run("DELETE FROM otp_codes WHERE email = $1", { email });
}

// The user must already exist, or the foreign key makes the insert throw. The new id is generated
// here and returned, since later calls need it to attach tokens.
std::string PostgresStore::create_session(
    const std::string& user_id, const std::string& amr_method, int64_t now)
{
    std::string id = new_uuid();
    Lease(*this)->run("INSERT INTO sessions (id, user_id, amr_method, created_at) "
                      "VALUES ($1::uuid, $2::uuid, $3, $4::bigint)",
        { id, user_id, amr_method, number(now) });
    return id;
}

std::optional<Session> PostgresStore::find_session(const std::string& id)
{
    if (!is_uuid(id))
        return std::nullopt;
    const Rows rows = Lease(*this)->run(
        "SELECT id::text, user_id::text, amr_method, created_at FROM sessions WHERE id = $1::uuid",
        { id });
    if (rows.empty())
        return std::nullopt;
    return Session { rows.text(0, 0), rows.text(0, 1), rows.text(0, 2), rows.integer(0, 3) };
}

// The session's refresh tokens go with it through ON DELETE CASCADE. An id that is unknown or no
// uuid is a no-op.
void PostgresStore::delete_session(const std::string& id)
{
    if (is_uuid(id))
        Lease(*this)->run("DELETE FROM sessions WHERE id = $1::uuid", { id });
}

void PostgresStore::delete_sessions_of_user(
    const std::string& user_id, const std::string& except_session)
{
    // The id is compared as text, so an except_session that is no uuid spares no session instead
    // of failing a cast. PostgreSQL prints uuids in lower case; the one to keep must be given that
    // way.
    Lease(*this)->run("DELETE FROM sessions WHERE user_id = $1::uuid AND id::text <> $2",
        { user_id, except_session });
}

// The session has to be stored first, because of the foreign key, and a token_hash that is already
// present throws.
void PostgresStore::insert_refresh_token(const std::string& token_hash,
    const std::string& session_id, const std::string& parent_hash, int64_t now)
{
    Lease(*this)->run(
        "INSERT INTO refresh_tokens (token_hash, session_id, parent_hash, revoked, updated_at) "
        "VALUES ($1, $2::uuid, $3, false, $4::bigint)",
        { token_hash, session_id, parent_hash, number(now) });
}

// Revoked tokens are found too, so the caller must look at `revoked`.
std::optional<RefreshToken> PostgresStore::find_refresh_token(const std::string& token_hash)
{
    return refresh_of(Lease(*this)->run(
        "SELECT id, token_hash, session_id::text, parent_hash, revoked, updated_at "
        "FROM refresh_tokens WHERE token_hash = $1",
        { token_hash }));
}

// The row is kept and updated_at becomes the time of revocation. Revoking again moves that time
// forward to the new `now`.
void PostgresStore::revoke_refresh_token(int64_t id, int64_t now)
{
    Lease(*this)->run(
        "UPDATE refresh_tokens SET revoked = true, updated_at = $1::bigint WHERE id = $2::bigint",
        { number(now), number(id) });
}

std::optional<RefreshToken> PostgresStore::active_refresh_token(const std::string& session_id)
{
    if (!is_uuid(session_id))
        return std::nullopt;
    // Ids come from a sequence, so the highest one belongs to the latest insert. Older unrevoked
    // tokens of the session are passed over.
    return refresh_of(Lease(*this)->run(
        "SELECT id, token_hash, session_id::text, parent_hash, revoked, updated_at "
        "FROM refresh_tokens WHERE session_id = $1::uuid AND NOT revoked "
        "ORDER BY id DESC LIMIT 1",
        { session_id }));
}

std::optional<AppStateRow> PostgresStore::read_app_state(const std::string& user_id)
{
    // user_id goes straight to the cast, so text that is no uuid makes this throw instead of
    // returning nullopt.
    const Rows rows = Lease(*this)->run(
        "SELECT state::text, updated_at FROM app_state WHERE user_id = $1::uuid", { user_id });
    if (rows.empty())
        return std::nullopt;
    return AppStateRow { user_id, rows.text(0, 0), rows.text(0, 1) };
}

// Applies the writes in order and stops at the first problem, reporting no rows in that case.
// Merge updates or inserts, Refuse reports an existing row as a duplicate, and Ignore leaves it
// alone and adds nothing to result.rows.
UpsertResult PostgresStore::upsert_app_state(
    const std::vector<AppStateWrite>& writes, OnConflict on_conflict)
{
    // Held for the whole method: BEGIN, the writes and COMMIT must all reach the same connection.
    Lease connection(*this);
    // Inside a caller's transaction no BEGIN or COMMIT is sent. If a write fails there, the
    // earlier ones stay pending until the caller commits or rolls back.
    const bool own_transaction = t_transaction_store != this;
    if (own_transaction)
        connection->execute("BEGIN");
    UpsertResult result;
    try {
        for (const AppStateWrite& write : writes) {
            // Merge: update an existing row; if another process inserts it between this
            // update and the insert below, the insert does nothing and the update runs again.
            bool written = false;
            for (int attempt = 0; attempt < 2 && !written && result.problem == WriteProblem::None;
                 ++attempt) {
                if (on_conflict == OnConflict::Merge) {
                    // No expected token is passed, so the row is updated whatever its updated_at.
                    // A write may leave out state or updated_at here, and the stored value stays.
                    if (auto row = update_row(*connection, write.user_id, std::nullopt, write.state,
                            write.updated_at)) {
                        result.rows.push_back(std::move(*row));
                        written = true;
                        break;
                    }
                }
                // Inserting needs both columns. Under Merge this is reached only after the update
                // found no row, so a partial write is valid for an existing user and a problem for
                // a new one. If both are missing, MissingState is reported.
                if (!write.state || !write.updated_at) {
                    result.problem
                        = write.state ? WriteProblem::MissingUpdatedAt : WriteProblem::MissingState;
                    break;
                }
                const Rows inserted = connection->run(
                    INSERT_APP_STATE, { write.user_id, *write.state, *write.updated_at });
                if (inserted.changed() == 1) {
                    result.inserted_any = true;
                    // No state is returned, as the caller has just supplied it; update_row follows
                    // the same rule.
                    result.rows.push_back({ write.user_id, *write.updated_at, std::nullopt });
                    written = true;
                } else if (on_conflict == OnConflict::Refuse) {
                    result.problem = WriteProblem::Duplicate;
                    // Names the user whose row was already there. Setting the problem also ends
                    // the retry loop.
                    result.duplicate_user_id = write.user_id;
                } else if (on_conflict == OnConflict::Ignore) {
                    written = true; // left as it is
                }
            }
            if (result.problem != WriteProblem::None)
                break;
        }
    } catch (...) {
        // Rolled back before the exception leaves, because the lease then returns this connection
        // to the pool and its next user must not find an open transaction.
        if (own_transaction)
            connection->execute("ROLLBACK");
        throw;
    }
    if (result.problem != WriteProblem::None) {
        // The rows gathered so far describe writes that are being undone, so they must not be
        // reported.
        result.rows.clear();
        result.inserted_any = false;
        if (own_transaction)
            connection->execute("ROLLBACK");
        return result;
    }
    if (own_transaction)
        connection->execute("COMMIT");
    return result;
}

// Nullopt covers both a missing row and a changed token. A null `expected` turns the comparison
// off, which makes this a plain update.
std::optional<WrittenRow> PostgresStore::update_app_state_if(const std::string& user_id,
    const std::optional<std::string>& expected, const std::optional<std::string_view>& state,
    const std::optional<std::string>& updated_at)
{
    // One statement compares and writes; its row lock makes a second swap on the same token wait
    // and then find the token changed.
    return update_row(*Lease(*this), user_id, expected, state, updated_at);
}

int64_t PostgresStore::count_app_state_rows()
{
    // count(*) gives one row even for an empty table, so row 0 can be read without a check.
    return Lease(*this)->run("SELECT count(*) FROM app_state", {}).integer(0, 0);
}

std::optional<PendingSignInRow> PostgresStore::take_sign_in(
    const std::string& state, const std::string& provider, int64_t created_after)
{
    // Deleting is the claim: of two callbacks with one state, on any process, one gets the row.
    const Rows rows = Lease(*this)->run(
        "DELETE FROM pending_sign_ins WHERE state = $1 AND provider = $2 RETURNING client, "
        "redirect_to, nonce, browser_binding, created_at",
        { state, provider });
    // An old row has been deleted by now and is still refused, so an expired state cannot be tried
    // again. The limit is exclusive: with created_after = 1000, a row from 1000 is refused and one
    // from 1001 accepted.
    if (rows.empty() || rows.integer(0, 4) <= created_after)
        return std::nullopt;
    return PendingSignInRow { state, provider, rows.text(0, 0), rows.text(0, 1), rows.text(0, 2),
        rows.text(0, 3), rows.integer(0, 4) };
}

// Looks without claiming, using the same age limit as take_sign_in. Another process may take the
// row afterwards, so a true result does not promise that a later take succeeds.
bool PostgresStore::has_sign_in(
    const std::string& state, const std::string& provider, int64_t created_after)
{
    return !Lease(*this)
                ->run("SELECT 1 FROM pending_sign_ins WHERE state = $1 AND provider = $2 AND "
                      "created_at > $3::bigint",
                    { state, provider, number(created_after) })
                .empty();
}

// The comparison is strict, so a row created exactly at the limit stays.
void PostgresStore::delete_sign_ins_created_before(int64_t created_before)
{
    Lease(*this)->run(
        "DELETE FROM pending_sign_ins WHERE created_at < $1::bigint", { number(created_before) });
}

void PostgresStore::keep_newest_sign_ins_of(const std::string& client, int64_t keep)
{
    // seq rises with each insert, so the highest values are the newest. With rows 3, 5 and 8 and
    // keep = 2, row 3 is deleted. A keep of 0 leaves the inner list empty and deletes all of the
    // client's rows.
    Lease(*this)->run(
        "DELETE FROM pending_sign_ins WHERE client = $1 AND seq NOT IN (SELECT seq FROM "
        "pending_sign_ins WHERE client = $1 ORDER BY seq DESC LIMIT $2::bigint)",
        { client, number(keep) });
}

int64_t PostgresStore::count_sign_ins()
{
    return Lease(*this)->run("SELECT count(*) FROM pending_sign_ins", {}).integer(0, 0);
}

bool PostgresStore::drop_oldest_sign_in_of_busiest_client()
{
    // A tie in the count goes to the client with the latest insert. If A holds 1 and 4 and B holds
    // 2 and 3, A is chosen and row 1 is deleted. On an empty table min(seq) is compared with
    // nothing, no row goes and the result is false.
    return Lease(*this)
               ->run("DELETE FROM pending_sign_ins WHERE seq = (SELECT min(seq) FROM "
                     "pending_sign_ins WHERE client = (SELECT client FROM pending_sign_ins "
                     "GROUP BY client ORDER BY count(*) DESC, max(seq) DESC LIMIT 1))",
                   {})
               .changed()
        > 0;
}

// The server assigns seq, which sets the row's age order for the two trimming methods above. A
// state that is already stored violates its UNIQUE constraint and throws.
void PostgresStore::insert_sign_in(const PendingSignInRow& sign_in)
{
    Lease(*this)->run("INSERT INTO pending_sign_ins (state, provider, client, redirect_to, nonce, "
                      "browser_binding, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7::bigint)",
        { sign_in.state, sign_in.provider, sign_in.client, sign_in.redirect_to, sign_in.nonce,
            sign_in.browser_binding, number(sign_in.created_at) });
}

std::optional<double> PostgresStore::rate_tokens(
    const std::string& key, const RateRule& rule, double now)
{
    // Works out the refill without storing it. With 4 tokens, 2 per second and a burst of 10, one
    // second later gives 6 and five seconds later 10, the cap. An earlier `now` adds nothing,
    // thanks to greatest(0, ...).
    const Rows rows = Lease(*this)->run(
        "SELECT least($2::float8, tokens + greatest(0, $3::float8 - updated_at) * $4::float8) "
        "FROM rate_limits WHERE bucket = $1",
        { key, real_number(rule.burst), real_number(now), real_number(rule.per_second) });
    // Nullopt means the bucket has no row yet, or no longer has one, which is different from a
    // bucket with zero tokens.
    if (rows.empty())
        return std::nullopt;
    return std::strtod(rows.text(0, 0).c_str(), nullptr);
}

bool PostgresStore::take_rate_token_now(const std::string& key, const RateRule& rule, double now)
{
    // One statement, so two processes taking from one bucket at once each see the other's take;
    // a bucket that lacks a whole token is left as it is and nothing is returned.
    return !Lease(*this)
                ->run(
                    "INSERT INTO rate_limits AS b (bucket, tokens, updated_at, per_second, burst) "
                    "VALUES ($1, $2::float8 - 1, $3::float8, $4::float8, $2::float8) "
                    "ON CONFLICT (bucket) DO UPDATE SET "
                    "tokens = least($2::float8, b.tokens + greatest(0, $3::float8 - "
                    "b.updated_at) * $4::float8) - 1, "
                    "updated_at = greatest(b.updated_at, $3::float8), per_second = $4::float8, "
                    "burst = $2::float8 "
                    "WHERE least($2::float8, b.tokens + greatest(0, $3::float8 - b.updated_at) "
                    "* $4::float8) >= 1 RETURNING 1",
                    { key, real_number(rule.burst), real_number(now),
                        real_number(rule.per_second) })
                .empty();
}

// Uses the rate and burst stored in each row, as no rule is passed in. A full bucket can go
// because a missing one is recreated as full: with 4 tokens, 2 per second and a burst of 10 it
// qualifies after three seconds.
void PostgresStore::delete_full_rate_buckets(double now)
{
    Lease(*this)->run(
        "DELETE FROM rate_limits WHERE tokens + ($1::float8 - updated_at) * per_second >= burst",
        { real_number(now) });
}

// Makes one round trip and inspects no data. Reaching the return means that the server answered; a
// failure leaves as an exception from run().
std::string PostgresStore::integrity_check()
{
    Lease(*this)->run("SELECT 1", {});
    return "ok";
}

} // namespace vantress::sync
