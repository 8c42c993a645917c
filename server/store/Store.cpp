#include "Store.h"

#include "../auth/Crypto.h"

#include <sqlite3.h>
#include <stdexcept>

namespace vantress::sync {

namespace {

    constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    provider TEXT NOT NULL,
    providers TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    confirmed_ms INTEGER NOT NULL,
    last_sign_in_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS otp_codes (
    email TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    sent_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    amr_method TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    token_hash TEXT NOT NULL UNIQUE,
    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    parent_hash TEXT NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE IF NOT EXISTS app_state (
    user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    state TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
PRAGMA user_version = 1;
)sql";

    class Statement {
    public:
        Statement(sqlite3* database, const char* sql)
        {
            if (sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(database));
        }
        ~Statement() { sqlite3_finalize(m_statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& bind(int index, const std::string& value)
        {
            sqlite3_bind_text(
                m_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Statement& bind(int index, const std::optional<std::string>& value)
        {
            if (value)
                return bind(index, *value);
            sqlite3_bind_null(m_statement, index);
            return *this;
        }
        Statement& bind(int index, int64_t value)
        {
            sqlite3_bind_int64(m_statement, index, value);
            return *this;
        }
        // True while a row is available.
        bool step()
        {
            const int code = sqlite3_step(m_statement);
            if (code == SQLITE_ROW)
                return true;
            if (code == SQLITE_DONE)
                return false;
            throw std::runtime_error(
                std::string("database: ") + sqlite3_errmsg(sqlite3_db_handle(m_statement)));
        }
        std::string text(int column)
        {
            const auto* data
                = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
            return data
                ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                : std::string();
        }
        int64_t integer(int column) { return sqlite3_column_int64(m_statement, column); }

    private:
        sqlite3_stmt* m_statement = nullptr;
    };

    std::string join(const std::vector<std::string>& parts)
    {
        std::string out;
        for (const auto& part : parts) {
            if (!out.empty())
                out += ',';
            out += part;
        }
        return out;
    }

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

    User read_user(Statement& statement)
    {
        User user;
        user.id = statement.text(0);
        user.email = statement.text(1);
        user.provider = statement.text(2);
        user.providers = split(statement.text(3));
        user.created_ms = statement.integer(4);
        user.confirmed_ms = statement.integer(5);
        user.last_sign_in_ms = statement.integer(6);
        user.updated_ms = statement.integer(7);
        return user;
    }

    RefreshToken read_refresh(Statement& statement)
    {
        RefreshToken token;
        token.id = statement.integer(0);
        token.token_hash = statement.text(1);
        token.session_id = statement.text(2);
        token.parent_hash = statement.text(3);
        token.revoked = statement.integer(4) != 0;
        token.updated_at = statement.integer(5);
        return token;
    }

    constexpr const char* USER_COLUMNS
        = "id, email, provider, providers, created_ms, confirmed_ms, last_sign_in_ms, updated_ms";
    constexpr const char* REFRESH_COLUMNS
        = "id, token_hash, session_id, parent_hash, revoked, updated_at";

}

Result<std::unique_ptr<Store>> Store::open(const std::string& path)
{
    using R = Result<std::unique_ptr<Store>>;
    sqlite3* database = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        std::string message = database ? sqlite3_errmsg(database) : sqlite3_errstr(code);
        sqlite3_close(database);
        return R::failure("cannot open the database " + path + ": " + message);
    }
    std::unique_ptr<Store> store(new Store(database));
    sqlite3_busy_timeout(database, 5000);
    // WAL keeps readers off the writer's path; FULL makes every commit durable before the answer.
    if (!store->execute("PRAGMA journal_mode=WAL") || !store->execute("PRAGMA synchronous=FULL")
        || !store->execute("PRAGMA foreign_keys=ON") || !store->execute(SCHEMA))
        return R::failure("cannot prepare the database " + path + ": " + sqlite3_errmsg(database));
    return R::success(std::move(store));
}

Store::Store(sqlite3* database)
    : m_database(database)
{
}

Store::~Store()
{
    sqlite3_close(m_database);
}

bool Store::execute(const char* sql)
{
    return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Store::Transaction::Transaction(Store& store)
    : m_store(store)
    , m_lock(store.m_mutex)
{
    if (!m_store.execute("BEGIN IMMEDIATE"))
        throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(m_store.m_database));
}

Store::Transaction::~Transaction()
{
    if (!m_done)
        m_store.execute("ROLLBACK");
}

bool Store::Transaction::commit()
{
    m_done = true;
    if (m_store.execute("COMMIT"))
        return true;
    m_store.execute("ROLLBACK");
    return false;
}

std::optional<User> Store::find_user_by_email(const std::string& email)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database,
        (std::string("SELECT ") + USER_COLUMNS + " FROM users WHERE email = ?").c_str());
    statement.bind(1, email);
    if (!statement.step())
        return std::nullopt;
    return read_user(statement);
}

std::optional<User> Store::find_user_by_id(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Statement statement(
        m_database, (std::string("SELECT ") + USER_COLUMNS + " FROM users WHERE id = ?").c_str());
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    return read_user(statement);
}

std::optional<User> Store::create_user(
    const std::string& email, const std::string& provider, int64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    User user;
    user.id = new_uuid();
    user.email = email;
    user.provider = provider;
    user.providers = { provider };
    user.created_ms = user.confirmed_ms = user.last_sign_in_ms = user.updated_ms = now_ms;
    Statement statement(m_database,
        "INSERT INTO users (id, email, provider, providers, created_ms, confirmed_ms, "
        "last_sign_in_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(email) DO "
        "NOTHING");
    statement.bind(1, user.id).bind(2, email).bind(3, provider).bind(4, provider);
    statement.bind(5, now_ms).bind(6, now_ms).bind(7, now_ms).bind(8, now_ms);
    statement.step();
    if (sqlite3_changes(m_database) == 0)
        return find_user_by_email(email);
    return user;
}

void Store::record_sign_in(const std::string& user_id, const std::string& provider, int64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    auto user = find_user_by_id(user_id);
    if (!user)
        return;
    bool known = false;
    for (const auto& existing : user->providers)
        known = known || existing == provider;
    if (!known)
        user->providers.push_back(provider);
    Statement statement(m_database,
        "UPDATE users SET last_sign_in_ms = ?, updated_ms = ?, providers = ?, "
        "confirmed_ms = CASE WHEN confirmed_ms = 0 THEN ? ELSE confirmed_ms END WHERE id = ?");
    statement.bind(1, now_ms).bind(2, now_ms).bind(3, join(user->providers)).bind(4, now_ms);
    statement.bind(5, user_id);
    statement.step();
}

void Store::put_code(const OtpCode& code)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database,
        "INSERT INTO otp_codes (email, code_hash, expires_at, sent_at, attempts) "
        "VALUES (?, ?, ?, ?, 0) ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, "
        "expires_at = excluded.expires_at, sent_at = excluded.sent_at, attempts = 0");
    statement.bind(1, code.email).bind(2, code.code_hash).bind(3, code.expires_at);
    statement.bind(4, code.sent_at);
    statement.step();
}

std::optional<OtpCode> Store::find_code(const std::string& email)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database,
        "SELECT email, code_hash, expires_at, sent_at, attempts FROM otp_codes WHERE email = ?");
    statement.bind(1, email);
    if (!statement.step())
        return std::nullopt;
    OtpCode code;
    code.email = statement.text(0);
    code.code_hash = statement.text(1);
    code.expires_at = statement.integer(2);
    code.sent_at = statement.integer(3);
    code.attempts = static_cast<int>(statement.integer(4));
    return code;
}

void Store::set_code_attempts(const std::string& email, int attempts)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database, "UPDATE otp_codes SET attempts = ? WHERE email = ?");
    statement.bind(1, static_cast<int64_t>(attempts)).bind(2, email);
    statement.step();
}

void Store::delete_code(const std::string& email)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database, "DELETE FROM otp_codes WHERE email = ?");
    statement.bind(1, email);
    statement.step();
}

std::string Store::create_session(
    const std::string& user_id, const std::string& amr_method, int64_t now)
{
    std::lock_guard lock(m_mutex);
    const std::string id = new_uuid();
    Statement statement(m_database,
        "INSERT INTO sessions (id, user_id, amr_method, created_at) VALUES (?, ?, ?, ?)");
    statement.bind(1, id).bind(2, user_id).bind(3, amr_method).bind(4, now);
    statement.step();
    return id;
}

std::optional<Session> Store::find_session(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Statement statement(
        m_database, "SELECT id, user_id, amr_method, created_at FROM sessions WHERE id = ?");
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    Session session;
    session.id = statement.text(0);
    session.user_id = statement.text(1);
    session.amr_method = statement.text(2);
    session.created_at = statement.integer(3);
    return session;
}

void Store::delete_session(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database, "DELETE FROM sessions WHERE id = ?");
    statement.bind(1, id);
    statement.step();
}

void Store::delete_sessions_of_user(const std::string& user_id, const std::string& except_session)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database, "DELETE FROM sessions WHERE user_id = ? AND id <> ?");
    statement.bind(1, user_id).bind(2, except_session);
    statement.step();
}

void Store::insert_refresh_token(const std::string& token_hash, const std::string& session_id,
    const std::string& parent_hash, int64_t now)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database,
        "INSERT INTO refresh_tokens (token_hash, session_id, parent_hash, revoked, updated_at) "
        "VALUES (?, ?, ?, 0, ?)");
    statement.bind(1, token_hash).bind(2, session_id).bind(3, parent_hash).bind(4, now);
    statement.step();
}

std::optional<RefreshToken> Store::find_refresh_token(const std::string& token_hash)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database,
        (std::string("SELECT ") + REFRESH_COLUMNS + " FROM refresh_tokens WHERE token_hash = ?")
            .c_str());
    statement.bind(1, token_hash);
    if (!statement.step())
        return std::nullopt;
    return read_refresh(statement);
}

void Store::revoke_refresh_token(int64_t id, int64_t now)
{
    std::lock_guard lock(m_mutex);
    Statement statement(
        m_database, "UPDATE refresh_tokens SET revoked = 1, updated_at = ? WHERE id = ?");
    statement.bind(1, now).bind(2, id);
    statement.step();
}

std::optional<RefreshToken> Store::active_refresh_token(const std::string& session_id)
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database,
        (std::string("SELECT ") + REFRESH_COLUMNS
            + " FROM refresh_tokens WHERE session_id = ? AND revoked = 0 ORDER BY id DESC LIMIT 1")
            .c_str());
    statement.bind(1, session_id);
    if (!statement.step())
        return std::nullopt;
    return read_refresh(statement);
}

std::optional<AppStateRow> Store::read_app_state(const std::string& user_id)
{
    std::lock_guard lock(m_mutex);
    Statement statement(
        m_database, "SELECT user_id, state, updated_at FROM app_state WHERE user_id = ?");
    statement.bind(1, user_id);
    if (!statement.step())
        return std::nullopt;
    return AppStateRow { statement.text(0), statement.text(1), statement.text(2) };
}

Result<UpsertOutcome> Store::upsert_app_state(const std::string& user_id,
    const std::optional<std::string>& state, const std::optional<std::string>& updated_at)
{
    std::lock_guard lock(m_mutex);
    const bool exists = read_app_state(user_id).has_value();
    if (!exists) {
        if (!state || !updated_at)
            return Result<UpsertOutcome>::success(UpsertOutcome::MissingColumn);
        Statement statement(
            m_database, "INSERT INTO app_state (user_id, state, updated_at) VALUES (?, ?, ?)");
        statement.bind(1, user_id).bind(2, *state).bind(3, *updated_at);
        statement.step();
        return Result<UpsertOutcome>::success(UpsertOutcome::Inserted);
    }
    // Only the columns the request named change, as a merge-duplicates upsert does.
    if (state) {
        Statement statement(m_database, "UPDATE app_state SET state = ? WHERE user_id = ?");
        statement.bind(1, *state).bind(2, user_id);
        statement.step();
    }
    if (updated_at) {
        Statement statement(m_database, "UPDATE app_state SET updated_at = ? WHERE user_id = ?");
        statement.bind(1, *updated_at).bind(2, user_id);
        statement.step();
    }
    return Result<UpsertOutcome>::success(UpsertOutcome::Updated);
}

std::optional<AppStateRow> Store::update_app_state_if(const std::string& user_id,
    const std::optional<std::string>& expected, const std::optional<std::string>& state,
    const std::optional<std::string>& updated_at)
{
    std::lock_guard lock(m_mutex);
    // One statement compares and writes, so no other write can land between the two.
    Statement statement(m_database,
        "UPDATE app_state SET state = coalesce(?1, state), updated_at = coalesce(?2, updated_at) "
        "WHERE user_id = ?3 AND (?4 IS NULL OR updated_at = ?4) "
        "RETURNING user_id, state, updated_at");
    statement.bind(1, state).bind(2, updated_at).bind(3, user_id).bind(4, expected);
    if (!statement.step())
        return std::nullopt;
    AppStateRow row { statement.text(0), statement.text(1), statement.text(2) };
    while (statement.step()) { }
    return row;
}

int64_t Store::count_app_state_rows()
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database, "SELECT count(*) FROM app_state");
    statement.step();
    return statement.integer(0);
}

std::string Store::integrity_check()
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_database, "PRAGMA integrity_check");
    std::string out;
    while (statement.step())
        out += statement.text(0);
    return out;
}

} // namespace vantress::sync
