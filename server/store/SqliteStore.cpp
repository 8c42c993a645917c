/*
 * Keeps users, one-time codes, sessions, refresh tokens, app state, pending sign-ins and rate
 * buckets in one SQLite database. Reads outside a transaction borrow a read-only connection from a
 * small pool; writes share a single writer connection guarded by the write mutex. Simple writes
 * run at once on the caller's thread, while those sent through group_write are queued, and a
 * writer thread commits them in batches before their callers go on. An explicit transaction holds
 * the write mutex from begin to commit or rollback, and a thread-local marker sends that thread's
 * reads and grouped writes to the same connection.
 */
#include "SqliteStore.h"

#include "../auth/Crypto.h"

#include <csignal>
#include <pthread.h>
#include <sqlite3.h>
#include <stdexcept>

namespace vantress::sync {

namespace {

    // Run at each open, hence the IF NOT EXISTS clauses. The ON DELETE CASCADE clauses take effect
    // only because open turns foreign_keys on for the writer: deleting a session then removes its
    // refresh tokens too. AUTOINCREMENT keeps ids from being reused, so the highest seq or id is
    // the newest row. The UNIQUE and PRIMARY KEY columns are what the ON CONFLICT targets below
    // depend on.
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
CREATE TABLE IF NOT EXISTS pending_sign_ins (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    state TEXT NOT NULL UNIQUE,
    provider TEXT NOT NULL,
    client TEXT NOT NULL,
    redirect_to TEXT NOT NULL,
    nonce TEXT NOT NULL,
    browser_binding TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS pending_sign_ins_client ON pending_sign_ins(client, seq);
CREATE INDEX IF NOT EXISTS pending_sign_ins_created ON pending_sign_ins(created_at);
CREATE TABLE IF NOT EXISTS rate_limits (
    bucket TEXT PRIMARY KEY,
    tokens REAL NOT NULL,
    updated_at REAL NOT NULL,
    per_second REAL NOT NULL,
    burst REAL NOT NULL
);
PRAGMA user_version = 1;
)sql";

    // Read-only connections opened per file database. With four reads in progress, a fifth waits
    // until a connection comes back.
    constexpr size_t READERS = 4;
    // Upper bound on the jobs that share one commit. A queue of 300 is taken as 256 first, then
    // the remaining 44 together with whatever has joined them meanwhile.
    constexpr size_t MAX_BATCH = 256;

    // The transaction this thread holds, if any: its reads and writes go to the writer.
    thread_local const SqliteStore* t_transaction_store = nullptr;

    // Reads the connection's latest error text, so it has to be called before another call on that
    // connection replaces it.
    [[noreturn]] void fail(sqlite3* database)
    {
        throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(database));
    }

    // A kept statement in use: bound, stepped, then reset for its next use.
    class Statement {
    public:
        // Borrows the prepared statement that the connection keeps for this SQL. Two Statement
        // objects alive at once for the same constant on one connection would share one
        // sqlite3_stmt and disturb each other, so let one go out of scope before making the next.
        Statement(SqliteConnection& connection, const char* sql)
            : m_statement(connection.statement(sql))
        {
        }
        // Runs on early returns and exceptions as well. The reset ends the statement's hold on its
        // read or write, and clearing the bindings drops pointers to caller text that may soon be
        // gone.
        ~Statement()
        {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // The text is bound in place: it must outlive the statement's use.
        Statement& bind(int index, std::string_view value)
        {
            // SQLITE_STATIC tells SQLite not to copy the bytes. A view whose data pointer is null
            // is bound as NULL, not as empty text.
            sqlite3_bind_text(
                m_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
            return *this;
        }
        // An exact match for std::string. Without it a string argument would convert equally well
        // to a string_view and to either optional, and the call would be ambiguous.
        Statement& bind(int index, const std::string& value)
        {
            return bind(index, std::string_view(value));
        }
        Statement& bind(int index, const std::optional<std::string_view>& value)
        {
            if (value)
                return bind(index, *value);
            // An absent value becomes SQL NULL, which UPDATE_APP_STATE reads as "keep this column"
            // or "do not compare".
            sqlite3_bind_null(m_statement, index);
            return *this;
        }
        Statement& bind(int index, const std::optional<std::string>& value)
        {
            if (value)
                return bind(index, std::string_view(*value));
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
            // Any result other than a row or the end throws, including a lock still held by
            // someone else when the busy timeout runs out and a broken constraint.
            const int code = sqlite3_step(m_statement);
            if (code == SQLITE_ROW)
                return true;
            if (code == SQLITE_DONE)
                return false;
            fail(sqlite3_db_handle(m_statement));
        }
        void run()
        {
            // Steps to the end and discards the rows left, so the statement finishes. Values
            // needed from the current row must be copied out first.
            while (step()) { }
        }
        std::string text(int column) { return std::string(text_view(column)); }
        // Valid until the statement steps again or is reset.
        std::string_view text_view(int column)
        {
            // The text is fetched before its length, because fetching may convert the value and
            // the byte count must describe the converted form. A NULL column comes back as an
            // empty view; use optional_text where NULL has to be told apart.
            const auto* data
                = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
            const auto bytes = static_cast<size_t>(sqlite3_column_bytes(m_statement, column));
            return data ? std::string_view(data, bytes) : std::string_view();
        }

        std::optional<std::string> optional_text(int column)
        {
            if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
                return std::nullopt;
            return text(column);
        }
        int64_t integer(int column) { return sqlite3_column_int64(m_statement, column); }
        double real(int column) { return sqlite3_column_double(m_statement, column); }
        Statement& bind(int index, double value)
        {
            sqlite3_bind_double(m_statement, index, value);
            return *this;
        }
        // Counts rows of the connection's latest completed INSERT, UPDATE or DELETE, not of this
        // statement as such. Read it directly after run(), before another write on the connection.
        int changes() { return sqlite3_changes(sqlite3_db_handle(m_statement)); }

    private:
        sqlite3_stmt* m_statement;
    };

    // Builds the form stored in users.providers: "a" and "b" become "a,b". There is no escaping,
    // so a name must not contain a comma.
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

    // The inverse of join. For "a,b" the comma is found at 1, "a" is taken and start becomes 2;
    // then "b" is taken up to the end at 3, start becomes 4 and the loop stops. An empty text
    // gives an empty list.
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

    // Columns are read by position, so the select lists of USER_BY_EMAIL and USER_BY_ID must keep
    // this order. The statement has to stand on a row.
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

    // Reads by position: both queries on refresh_tokens must select id, token_hash, session_id,
    // parent_hash, revoked and updated_at in that order.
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

    // Runs a user query with one text parameter. Both lookup columns are unique, so one step is
    // enough. The User owns copies of its text and stays valid after the statement is reset.
    std::optional<User> user_where(
        SqliteConnection& connection, const char* sql, const std::string& value)
    {
        Statement statement(connection, sql);
        statement.bind(1, value);
        if (!statement.step())
            return std::nullopt;
        return read_user(statement);
    }

    constexpr const char* USER_BY_EMAIL
        = "SELECT id, email, provider, providers, created_ms, confirmed_ms, last_sign_in_ms, "
          "updated_ms FROM users WHERE email = ?";
    constexpr const char* USER_BY_ID
        = "SELECT id, email, provider, providers, created_ms, confirmed_ms, last_sign_in_ms, "
          "updated_ms FROM users WHERE id = ?";

    // Sets the columns given where the row matches; the document is read back only when the
    // write did not carry it.
    constexpr const char* UPDATE_APP_STATE
        = "UPDATE app_state SET state = coalesce(?1, state), updated_at = coalesce(?2, "
          "updated_at) WHERE user_id = ?3 AND (?4 IS NULL OR updated_at = ?4) "
          "RETURNING updated_at, CASE WHEN ?1 IS NULL THEN state END";
    // An existing row is left alone and counts as zero changes, which lets insert_row report the
    // conflict without raising an error.
    constexpr const char* INSERT_APP_STATE
        = "INSERT INTO app_state (user_id, state, updated_at) VALUES (?, ?, ?) "
          "ON CONFLICT(user_id) DO NOTHING";

    // Changes one app_state row, and only if its updated_at equals the expected value, when one is
    // given. With expected "t1" and a stored "t2" nothing matches and the result is empty, the
    // same answer as for a user without a row. The comparison is plain text equality, so the
    // caller must pass back exactly the text it was given.
    std::optional<WrittenRow> update_row(SqliteConnection& connection, const std::string& user_id,
        const std::optional<std::string>& expected, const std::optional<std::string_view>& state,
        const std::optional<std::string>& updated_at)
    {
        Statement statement(connection, UPDATE_APP_STATE);
        statement.bind(1, state).bind(2, updated_at).bind(3, user_id).bind(4, expected);
        if (!statement.step())
            return std::nullopt;
        // Copied before run(), since stepping again invalidates the column texts. The state part
        // is filled only when the caller gave no state and therefore does not know the stored
        // document.
        WrittenRow row { user_id, statement.text(0), statement.optional_text(1) };
        statement.run();
        return row;
    }

    // Returns false when the user already has a row. Both optionals are dereferenced unchecked, so
    // the caller must have made sure that state and updated_at are present.
    bool insert_row(SqliteConnection& connection, const AppStateWrite& write)
    {
        Statement statement(connection, INSERT_APP_STATE);
        statement.bind(1, write.user_id).bind(2, *write.state).bind(3, *write.updated_at);
        statement.run();
        return statement.changes() == 1;
    }

}

SqliteConnection::SqliteConnection(sqlite3* database)
    : m_database(database)
{
}

SqliteConnection::~SqliteConnection()
{
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // statements.
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_database);
}

// Prepares each SQL text on first use and keeps it until the connection closes. Access to the map
// has no lock of its own; whoever holds the connection, by the write mutex or by borrowing a
// reader, is its only user.
sqlite3_stmt* SqliteConnection::statement(const char* sql)
{
    auto& kept = m_statements[sql];
    if (!kept
        && sqlite3_prepare_v3(m_database, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr)
            != SQLITE_OK) {
        // Removes the entry that the lookup above created, so a failed prepare leaves nothing
        // behind and the next call tries again.
        m_statements.erase(sql);
        fail(m_database);
    }
    return kept;
}

// For statements without parameters or wanted rows. It reports failure by its result instead of
// throwing, which lets the transaction code clean up first; the reason is then in sqlite3_errmsg.
bool SqliteConnection::execute(const char* sql)
{
    return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Result<std::unique_ptr<Store>> SqliteStore::open(const std::string& path)
{
    using R = Result<std::unique_ptr<Store>>;
    // NOMUTEX switches off SQLite's own locking per connection, so no two threads may use one
    // connection at the same time. The write mutex and the reader pool provide that.
    const auto connect = [&](int flags) -> Result<std::unique_ptr<SqliteConnection>> {
        sqlite3* database = nullptr;
        const int code
            = sqlite3_open_v2(path.c_str(), &database, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        // Owned before the code is checked, because a failed open usually still yields a handle
        // that has to be closed.
        auto connection = std::make_unique<SqliteConnection>(database);
        if (code != SQLITE_OK)
            return Result<std::unique_ptr<SqliteConnection>>::failure("cannot open the database "
                + path + ": " + (database ? sqlite3_errmsg(database) : sqlite3_errstr(code)));
        // Milliseconds: a statement that meets a lock of another connection or process retries for
        // up to five seconds before it fails.
        sqlite3_busy_timeout(database, 5000);
        return Result<std::unique_ptr<SqliteConnection>>::success(std::move(connection));
    };
    // The writer comes first because it creates the file and sets up WAL and the tables, none of
    // which a read-only connection can do.
    auto writer = connect(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!writer.ok())
        return R::failure(writer.error());
    SqliteConnection& connection = *writer.value();
    // WAL keeps readers off the writer's path; FULL makes every commit durable before the answer.
    if (!connection.execute("PRAGMA journal_mode=WAL")
        || !connection.execute("PRAGMA synchronous=FULL")
        || !connection.execute("PRAGMA foreign_keys=ON") || !connection.execute(SCHEMA))
        return R::failure(
            "cannot prepare the database " + path + ": " + sqlite3_errmsg(connection.handle()));
    // Constructing the store starts its writer thread. If opening a reader fails below, the
    // store's destructor stops and joins that thread on the way out.
    std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(writer.value())));
    // A database in memory exists only in its one connection.
    if (path != ":memory:" && !path.empty()) {
        for (size_t i = 0; i < READERS; ++i) {
            auto reader = connect(SQLITE_OPEN_READONLY);
            if (!reader.ok())
                return R::failure(reader.error());
            // m_readers owns the connections and m_idle_readers only points to them. The raw
            // pointer is taken before the move empties the unique_ptr. m_readers does not change
            // after open, which is why read() may test it without a lock.
            store->m_idle_readers.push_back(reader.value().get());
            store->m_readers.push_back(std::move(reader.value()));
        }
    }
    return R::success(std::move(store));
}

SqliteStore::SqliteStore(std::unique_ptr<SqliteConnection> writer)
    : m_writer(std::move(writer))
{
    // The writer thread takes no signals (it inherits the mask it starts with): a SIGTERM meant
    // for the program's own handling thread must not end the process from here.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // Started in the constructor body, when the members that run_writer uses have all been
    // constructed.
    m_writer_thread = std::thread([this] { run_writer(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The writer thread finishes the jobs still queued before it ends, so their callers get an answer.
// The flag is set under the queue mutex so that the thread cannot miss it between testing its
// condition and going to sleep.
SqliteStore::~SqliteStore()
{
    {
        std::lock_guard lock(m_queue_mutex);
        m_stopping = true;
    }
    m_queue_filled.notify_all();
    m_writer_thread.join();
}

// Compares with this store, so a thread in a transaction of one store is not taken for being in a
// transaction of another.
bool SqliteStore::in_transaction() const
{
    return t_transaction_store == this;
}

// Runs read_with on a connection that no other thread is using. What it returns must own its data:
// once the connection is given back, another thread may step the same statements and overwrite
// their column texts.
template <typename Read> auto SqliteStore::read(Read&& read_with)
{
    // Inside a transaction only the writer sees the uncommitted changes. The thread already holds
    // the write mutex then, so this lock nests and the mutex has to be recursive. A database
    // without readers takes the same path.
    if (m_readers.empty() || in_transaction()) {
        std::lock_guard lock(m_write_mutex);
        return read_with(*m_writer);
    }
    SqliteConnection* reader = nullptr;
    {
        std::unique_lock lock(m_reader_mutex);
        m_reader_returned.wait(lock, [this] { return !m_idle_readers.empty(); });
        reader = m_idle_readers.back();
        m_idle_readers.pop_back();
    }
    // Gives the reader back in its destructor, so an exception from read_with cannot shrink the
    // pool. One notify is enough, since one connection serves one waiter.
    struct Return {
        SqliteStore& store;
        SqliteConnection* reader;
        ~Return()
        {
            {
                std::lock_guard lock(store.m_reader_mutex);
                store.m_idle_readers.push_back(reader);
            }
            store.m_reader_returned.notify_one();
        }
    } give_back { *this, reader };
    return read_with(*reader);
}

// Runs at once on the caller's thread. Outside a transaction each statement commits by itself;
// inside one the lock nests and the work becomes part of that transaction. Holding the mutex
// throughout also keeps this store's other writes from slipping between several statements of one
// call.
template <typename Write> auto SqliteStore::write(Write&& write_with)
{
    std::lock_guard lock(m_write_mutex);
    return write_with(*m_writer);
}

// Leaves the write mutex locked on success, so the same thread must end the transaction with
// commit_transaction or rollback_transaction. Until then the store's other writes wait, the
// batches of the writer thread included.
void SqliteStore::begin_transaction()
{
    m_write_mutex.lock();
    // IMMEDIATE takes SQLite's write lock now. A plain BEGIN would take it at the first write,
    // which could then fail after the transaction had already made decisions from its reads.
    if (!m_writer->execute("BEGIN IMMEDIATE")) {
        m_write_mutex.unlock();
        fail(m_writer->handle());
    }
    t_transaction_store = this;
}

// Returns false when nothing was kept. A failed COMMIT can leave the transaction open, so it is
// rolled back; otherwise the next BEGIN on this connection would fail. The marker is cleared and
// the mutex released either way.
bool SqliteStore::commit_transaction()
{
    const bool committed = m_writer->execute("COMMIT");
    if (!committed)
        m_writer->execute("ROLLBACK");
    t_transaction_store = nullptr;
    m_write_mutex.unlock();
    return committed;
}

void SqliteStore::rollback_transaction()
{
    m_writer->execute("ROLLBACK");
    t_transaction_store = nullptr;
    m_write_mutex.unlock();
}

// Runs work as an all-or-nothing write and returns once it is committed, or, inside a transaction,
// once it is applied. Work returns false to undo its own changes; that is no error here, and the
// caller has to carry the reason out itself. A database error or a failed commit is thrown.
void SqliteStore::group_write(const std::function<bool(SqliteConnection&)>& work)
{
    // Inside the caller's own transaction, its commit is the one that counts.
    if (in_transaction()) {
        // Queueing here would hang: the writer thread would wait for the write mutex that this
        // thread holds, and this thread for the writer. The savepoint gives work the same power to
        // undo only itself as in a batch.
        if (!m_writer->execute("SAVEPOINT one_write"))
            fail(m_writer->handle());
        const bool kept = work(*m_writer);
        if (!kept)
            m_writer->execute("ROLLBACK TO one_write");
        m_writer->execute("RELEASE one_write");
        return;
    }
    // The job lives on this stack frame and the queue holds a pointer to it, so the function must
    // not leave before done is set.
    Job job { work, false, {} };
    {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(&job);
    }
    m_queue_filled.notify_one();
    // done is changed under this mutex, so a job finished before the wait begins is noticed at
    // once and no wakeup is lost.
    std::unique_lock lock(m_queue_mutex);
    m_batch_done.wait(lock, [&] { return job.done; });
    if (!job.error.empty())
        throw std::runtime_error(job.error);
}

// Takes what is queued, applies it in one transaction, then wakes the callers. The queue mutex is
// free while the database works, so new jobs gather meanwhile and form the next batch; load makes
// batches larger without any added delay.
void SqliteStore::run_writer()
{
    while (true) {
        std::vector<Job*> batch;
        {
            std::unique_lock lock(m_queue_mutex);
            m_queue_filled.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The wait ended with an empty queue, so the store is stopping. While jobs remain, a
            // stop request does not end the loop.
            if (m_queue.empty())
                return;
            while (!m_queue.empty() && batch.size() < MAX_BATCH) {
                batch.push_back(m_queue.front());
                m_queue.pop_front();
            }
        }
        {
            std::lock_guard lock(m_write_mutex);
            SqliteConnection& writer = *m_writer;
            if (!writer.execute("BEGIN IMMEDIATE")) {
                // Without a transaction no job is run; each of them gets the error and its caller
                // throws.
                for (Job* job : batch)
                    job->error = std::string("database: ") + sqlite3_errmsg(writer.handle());
            } else {
                for (Job* job : batch) {
                    // Each job in its own savepoint, so one refused write undoes only itself.
                    writer.execute("SAVEPOINT one_write");
                    try {
                        if (!job->work(writer))
                            writer.execute("ROLLBACK TO one_write");
                    } catch (const std::exception& error) {
                        // An exception from one job must not leave this thread, which would end
                        // the process. It is handed to that job's caller as text, and the jobs
                        // after it go on.
                        writer.execute("ROLLBACK TO one_write");
                        job->error = error.what();
                    }
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is
                    // released in either case.
                    writer.execute("RELEASE one_write");
                }
                // One commit, one fdatasync, for the whole batch; nobody hears back before it.
                if (!writer.execute("COMMIT")) {
                    const std::string reason = sqlite3_errmsg(writer.handle());
                    writer.execute("ROLLBACK");
                    // Jobs that succeeded on their own are failed as well, because their changes
                    // went with the batch.
                    for (Job* job : batch)
                        job->error = "database: the write could not be committed: " + reason;
                }
            }
        }
        {
            // After done is set and the mutex released, a job may vanish with its caller's stack
            // frame, so nothing may touch it from here on. All waiters are woken since each of
            // them waits for its own job.
            std::lock_guard lock(m_queue_mutex);
            for (Job* job : batch)
                job->done = true;
        }
        m_batch_done.notify_all();
    }
}

std::optional<User> SqliteStore::find_user_by_email(const std::string& email)
{
    return read([&](SqliteConnection& c) { return user_where(c, USER_BY_EMAIL, email); });
}

std::optional<User> SqliteStore::find_user_by_id(const std::string& id)
{
    return read([&](SqliteConnection& c) { return user_where(c, USER_BY_ID, id); });
}

// Returns the new user or, if the email is taken, the stored one with its own id and provider. The
// insert itself detects the conflict, so there is no gap between a check and a write.
std::optional<User> SqliteStore::create_user(
    const std::string& email, const std::string& provider, int64_t now_ms)
{
    return write([&](SqliteConnection& c) -> std::optional<User> {
        User user;
        user.id = new_uuid();
        user.email = email;
        user.provider = provider;
        user.providers = { provider };
        user.created_ms = user.confirmed_ms = user.last_sign_in_ms = user.updated_ms = now_ms;
        Statement statement(c,
            "INSERT INTO users (id, email, provider, providers, created_ms, confirmed_ms, "
            "last_sign_in_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(email) DO "
            "NOTHING");
        statement.bind(1, user.id).bind(2, email).bind(3, provider).bind(4, provider);
        statement.bind(5, now_ms).bind(6, now_ms).bind(7, now_ms).bind(8, now_ms);
        statement.run();
        if (statement.changes() == 0)
            return user_where(c, USER_BY_EMAIL, email);
        return user;
    });
}

// Does nothing for an unknown user. The provider is added to the list only if it is not there yet,
// and confirmed_ms is set only while it is 0, so the first confirmation time stays.
void SqliteStore::record_sign_in(
    const std::string& user_id, const std::string& provider, int64_t now_ms)
{
    write([&](SqliteConnection& c) {
        auto user = user_where(c, USER_BY_ID, user_id);
        if (!user)
            return;
        bool known = false;
        for (const auto& existing : user->providers)
            known = known || existing == provider;
        if (!known)
            user->providers.push_back(provider);
        // Bound in place, so the joined text needs a named variable declared before the statement
        // that uses it.
        const std::string providers = join(user->providers);
        Statement statement(c,
            "UPDATE users SET last_sign_in_ms = ?, updated_ms = ?, providers = ?, "
            "confirmed_ms = CASE WHEN confirmed_ms = 0 THEN ? ELSE confirmed_ms END WHERE id = ?");
        statement.bind(1, now_ms).bind(2, now_ms).bind(3, providers).bind(4, now_ms);
        statement.bind(5, user_id);
        statement.run();
    });
}

// An email has at most one code: a new one replaces the old and sets the count of attempts back to
// 0, whatever code.attempts holds.
void SqliteStore::put_code(const OtpCode& code)
{
    write([&](SqliteConnection& c) {
        Statement statement(c,
            "INSERT INTO otp_codes (email, code_hash, expires_at, sent_at, attempts) "
            "VALUES (?, ?, ?, ?, 0) ON CONFLICT(email) DO UPDATE SET code_hash = "
            "excluded.code_hash, expires_at = excluded.expires_at, sent_at = excluded.sent_at, "
            "attempts = 0");
        statement.bind(1, code.email).bind(2, code.code_hash).bind(3, code.expires_at);
        statement.bind(4, code.sent_at);
        statement.run();
    });
}

// Returns the code even after expires_at; the caller has to compare the times and the attempts.
std::optional<OtpCode> SqliteStore::find_code(const std::string& email)
{
    return read([&](SqliteConnection& c) -> std::optional<OtpCode> {
        Statement statement(c,
            "SELECT email, code_hash, expires_at, sent_at, attempts FROM otp_codes WHERE email = "
            "?");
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
    });
}

void SqliteStore::set_code_attempts(const std::string& email, int attempts)
{
    write([&](SqliteConnection& c) {
        Statement statement(c, "UPDATE otp_codes SET attempts = ? WHERE email = ?");
        // The cast picks the int64_t overload; a plain int would fit int64_t and double equally
        // well and not compile.
        statement.bind(1, static_cast<int64_t>(attempts)).bind(2, email);
        statement.run();
    });
}

void SqliteStore::delete_code(const std::string& email)
{
    write([&](SqliteConnection& c) {
        Statement statement(c, "DELETE FROM otp_codes WHERE email = ?");
        statement.bind(1, email);
        statement.run();
    });
}

std::string SqliteStore::create_session(
    const std::string& user_id, const std::string& amr_method, int64_t now)
{
    return write([&](SqliteConnection& c) {
        std::string id = new_uuid();
        Statement statement(
            c, "INSERT INTO sessions (id, user_id, amr_method, created_at) VALUES (?, ?, ?, ?)");
        statement.bind(1, id).bind(2, user_id).bind(3, amr_method).bind(4, now);
        statement.run();
        return id;
    });
}

std::optional<Session> SqliteStore::find_session(const std::string& id)
{
    return read([&](SqliteConnection& c) -> std::optional<Session> {
        Statement statement(
            c, "SELECT id, user_id, amr_method, created_at FROM sessions WHERE id = ?");
        statement.bind(1, id);
        if (!statement.step())
            return std::nullopt;
        return Session { statement.text(0), statement.text(1), statement.text(2),
            statement.integer(3) };
    });
}

// The cascade removes the session's refresh tokens in the same statement.
void SqliteStore::delete_session(const std::string& id)
{
    write([&](SqliteConnection& c) {
        Statement statement(c, "DELETE FROM sessions WHERE id = ?");
        statement.bind(1, id);
        statement.run();
    });
}

void SqliteStore::delete_sessions_of_user(
    const std::string& user_id, const std::string& except_session)
{
    write([&](SqliteConnection& c) {
        Statement statement(c, "DELETE FROM sessions WHERE user_id = ? AND id <> ?");
        statement.bind(1, user_id).bind(2, except_session);
        statement.run();
    });
}

// The session must exist and the hash must be new, otherwise a constraint fails and this throws.
void SqliteStore::insert_refresh_token(const std::string& token_hash, const std::string& session_id,
    const std::string& parent_hash, int64_t now)
{
    write([&](SqliteConnection& c) {
        Statement statement(c,
            "INSERT INTO refresh_tokens (token_hash, session_id, parent_hash, revoked, "
            "updated_at) VALUES (?, ?, ?, 0, ?)");
        statement.bind(1, token_hash).bind(2, session_id).bind(3, parent_hash).bind(4, now);
        statement.run();
    });
}

// Finds revoked tokens too, with their revoked flag set, so a caller can tell a used token from an
// unknown one.
std::optional<RefreshToken> SqliteStore::find_refresh_token(const std::string& token_hash)
{
    return read([&](SqliteConnection& c) -> std::optional<RefreshToken> {
        Statement statement(c,
            "SELECT id, token_hash, session_id, parent_hash, revoked, updated_at "
            "FROM refresh_tokens WHERE token_hash = ?");
        statement.bind(1, token_hash);
        if (!statement.step())
            return std::nullopt;
        return read_refresh(statement);
    });
}

// The row stays and updated_at becomes the time of revocation. Revoking it again moves that time.
void SqliteStore::revoke_refresh_token(int64_t id, int64_t now)
{
    write([&](SqliteConnection& c) {
        Statement statement(
            c, "UPDATE refresh_tokens SET revoked = 1, updated_at = ? WHERE id = ?");
        statement.bind(1, now).bind(2, id);
        statement.run();
    });
}

// If several tokens of the session are unrevoked, the one inserted last, with the highest id, is
// returned.
std::optional<RefreshToken> SqliteStore::active_refresh_token(const std::string& session_id)
{
    return read([&](SqliteConnection& c) -> std::optional<RefreshToken> {
        Statement statement(c,
            "SELECT id, token_hash, session_id, parent_hash, revoked, updated_at "
            "FROM refresh_tokens WHERE session_id = ? AND revoked = 0 ORDER BY id DESC LIMIT 1");
        statement.bind(1, session_id);
        if (!statement.step())
            return std::nullopt;
        return read_refresh(statement);
    });
}

std::optional<AppStateRow> SqliteStore::read_app_state(const std::string& user_id)
{
    std::optional<AppStateRow> row;
    read_app_state_with(user_id, [&](const AppStateView& view) {
        row = AppStateRow { user_id, std::string(view.state), std::string(view.updated_at) };
    });
    return row;
}

// Hands out the document without copying it. The views are valid only while use runs, and the
// connection stays taken for that time, so use should be brief and must copy what it keeps.
// Returns false, without calling use, when the user has no row.
bool SqliteStore::read_app_state_with(
    const std::string& user_id, const std::function<void(const AppStateView&)>& use)
{
    return read([&](SqliteConnection& c) {
        Statement statement(c, "SELECT state, updated_at FROM app_state WHERE user_id = ?");
        statement.bind(1, user_id);
        if (!statement.step())
            return false;
        use({ user_id, statement.text_view(0), statement.text_view(1) });
        return true;
    });
}

// Applies the writes in order and keeps all of them or none. Two Merge writes for one new user
// work: the first inserts, the second updates that row. With Refuse the second is a duplicate and
// undoes the first as well. In the remaining case an existing row is passed over and not listed in
// rows.
UpsertResult SqliteStore::upsert_app_state(
    const std::vector<AppStateWrite>& writes, OnConflict on_conflict)
{
    UpsertResult result;
    group_write([&](SqliteConnection& c) {
        result = {};
        for (const AppStateWrite& write : writes) {
            if (on_conflict == OnConflict::Merge) {
                // An existing row takes the columns given, read and written by one statement.
                if (auto row
                    = update_row(c, write.user_id, std::nullopt, write.state, write.updated_at)) {
                    result.rows.push_back(std::move(*row));
                    continue;
                }
            }
            if (!write.state || !write.updated_at) {
                // A new row needs both columns. When both are missing, the missing state is the
                // one reported.
                result.problem
                    = write.state ? WriteProblem::MissingUpdatedAt : WriteProblem::MissingState;
                return false;
            }
            if (insert_row(c, write)) {
                result.inserted_any = true;
                result.rows.push_back({ write.user_id, *write.updated_at, std::nullopt });
            } else if (on_conflict == OnConflict::Refuse) {
                result.problem = WriteProblem::Duplicate;
                result.duplicate_user_id = write.user_id;
                return false;
            }
        }
        return true;
    });
    // The savepoint was rolled back, so rows collected before the problem no longer describe
    // stored data.
    if (result.problem != WriteProblem::None)
        result.rows.clear();
    return result;
}

std::optional<WrittenRow> SqliteStore::update_app_state_if(const std::string& user_id,
    const std::optional<std::string>& expected, const std::optional<std::string_view>& state,
    const std::optional<std::string>& updated_at)
{
    std::optional<WrittenRow> row;
    group_write([&](SqliteConnection& c) {
        // One statement compares and writes, so no other write can land between the two.
        row = update_row(c, user_id, expected, state, updated_at);
        return true;
    });
    return row;
}

int64_t SqliteStore::count_app_state_rows()
{
    return read([&](SqliteConnection& c) {
        Statement statement(c, "SELECT count(*) FROM app_state");
        statement.step();
        const int64_t count = statement.integer(0);
        statement.run();
        return count;
    });
}

// SQLite answers with the single row "ok" when it finds nothing wrong, otherwise with one row per
// problem, joined here without a separator. It holds the write mutex, so writes wait until the
// check ends.
std::string SqliteStore::integrity_check()
{
    return write([&](SqliteConnection& c) {
        Statement statement(c, "PRAGMA integrity_check");
        std::string out;
        while (statement.step())
            out += statement.text(0);
        return out;
    });
}


std::optional<PendingSignInRow> SqliteStore::take_sign_in(
    const std::string& state, const std::string& provider, int64_t created_after)
{
    std::optional<PendingSignInRow> taken;
    group_write([&](SqliteConnection& c) {
        // Deleting is the claim: of two callbacks with one state, only one gets the row.
        Statement statement(c,
            "DELETE FROM pending_sign_ins WHERE state = ? AND provider = ? RETURNING client, "
            "redirect_to, nonce, browser_binding, created_at");
        statement.bind(1, state).bind(2, provider);
        if (statement.step()) {
            taken = PendingSignInRow { state, provider, statement.text(0), statement.text(1),
                statement.text(2), statement.text(3), statement.integer(4) };
            statement.run();
        }
        return true;
    });
    // The row is deleted even when it is too old, so an expired state cannot be tried again. A row
    // created exactly at created_after counts as expired, the same boundary that has_sign_in uses.
    if (taken && taken->created_at <= created_after)
        return std::nullopt;
    return taken;
}

// Only looks, without claiming: a row seen here may be gone by the time take_sign_in runs.
bool SqliteStore::has_sign_in(
    const std::string& state, const std::string& provider, int64_t created_after)
{
    return read([&](SqliteConnection& c) {
        Statement statement(c,
            "SELECT 1 FROM pending_sign_ins WHERE state = ? AND provider = ? AND created_at > ?");
        statement.bind(1, state).bind(2, provider).bind(3, created_after);
        const bool found = statement.step();
        statement.run();
        return found;
    });
}

void SqliteStore::delete_sign_ins_created_before(int64_t created_before)
{
    write([&](SqliteConnection& c) {
        Statement statement(c, "DELETE FROM pending_sign_ins WHERE created_at < ?");
        statement.bind(1, created_before);
        statement.run();
    });
}

// With rows 3, 5 and 8 of a client and keep at 2, the subquery picks 8 and 5, and row 3 is
// deleted. Rows of other clients are not touched.
void SqliteStore::keep_newest_sign_ins_of(const std::string& client, int64_t keep)
{
    write([&](SqliteConnection& c) {
        Statement statement(c,
            "DELETE FROM pending_sign_ins WHERE client = ?1 AND seq NOT IN (SELECT seq FROM "
            "pending_sign_ins WHERE client = ?1 ORDER BY seq DESC LIMIT ?2)");
        statement.bind(1, client).bind(2, keep);
        statement.run();
    });
}

int64_t SqliteStore::count_sign_ins()
{
    return read([&](SqliteConnection& c) {
        Statement statement(c, "SELECT count(*) FROM pending_sign_ins");
        statement.step();
        const int64_t count = statement.integer(0);
        statement.run();
        return count;
    });
}

// The client with the most rows loses its oldest one; on a tie it is the client that added a row
// last. If A holds 1 and 4 and B holds 2 and 3, A is chosen for its 4 and row 1 goes. Returns
// false when the table is empty.
bool SqliteStore::drop_oldest_sign_in_of_busiest_client()
{
    return write([&](SqliteConnection& c) {
        Statement statement(c,
            "DELETE FROM pending_sign_ins WHERE seq = (SELECT min(seq) FROM pending_sign_ins "
            "WHERE client = (SELECT client FROM pending_sign_ins GROUP BY client "
            "ORDER BY count(*) DESC, max(seq) DESC LIMIT 1))");
        statement.run();
        return statement.changes() > 0;
    });
}

void SqliteStore::insert_sign_in(const PendingSignInRow& sign_in)
{
    write([&](SqliteConnection& c) {
        Statement statement(c,
            "INSERT INTO pending_sign_ins (state, provider, client, redirect_to, nonce, "
            "browser_binding, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        statement.bind(1, sign_in.state).bind(2, sign_in.provider).bind(3, sign_in.client);
        statement.bind(4, sign_in.redirect_to).bind(5, sign_in.nonce);
        statement.bind(6, sign_in.browser_binding).bind(7, sign_in.created_at);
        statement.run();
    });
}

// Computes the tokens as of now without storing anything. With burst 5 and 0.5 per second, 1 token
// stored at time 100 reads as 2 at 102 and as 5 from 108 on. No value means the bucket has no row.
std::optional<double> SqliteStore::rate_tokens(
    const std::string& key, const RateRule& rule, double now)
{
    return read([&](SqliteConnection& c) -> std::optional<double> {
        Statement statement(c,
            "SELECT min(?2, tokens + max(0, ?3 - updated_at) * ?4) FROM rate_limits WHERE bucket = "
            "?1");
        statement.bind(1, key).bind(2, rule.burst).bind(3, now).bind(4, rule.per_second);
        if (!statement.step())
            return std::nullopt;
        const double tokens = statement.real(0);
        statement.run();
        return tokens;
    });
}

bool SqliteStore::take_rate_token_now(const std::string& key, const RateRule& rule, double now)
{
    bool taken = false;
    group_write([&](SqliteConnection& c) {
        // A bucket that lacks a whole token is left as it is and nothing is returned.
        Statement statement(c,
            "INSERT INTO rate_limits (bucket, tokens, updated_at, per_second, burst) "
            "VALUES (?1, ?2 - 1, ?3, ?4, ?2) ON CONFLICT(bucket) DO UPDATE SET "
            "tokens = min(?2, tokens + max(0, ?3 - updated_at) * ?4) - 1, "
            "updated_at = max(updated_at, ?3), per_second = ?4, burst = ?2 "
            "WHERE min(?2, tokens + max(0, ?3 - updated_at) * ?4) >= 1 RETURNING 1");
        statement.bind(1, key).bind(2, rule.burst).bind(3, now).bind(4, rule.per_second);
        // RETURNING gives a row only when the insert or update took place, so the presence of a
        // row is the answer.
        taken = statement.step();
        statement.run();
        return true;
    });
    return taken;
}

// A full bucket acts like a missing one, since both leave burst less one after the next take, so
// deleting it changes no answer of take_rate_token_now. The rate and burst stored with the row are
// used because no rule is at hand here: 1 token at time 100 with burst 5 and 0.5 per second goes
// at 108, but not at 107, when it holds 4.5.
void SqliteStore::delete_full_rate_buckets(double now)
{
    group_write([&](SqliteConnection& c) {
        Statement statement(
            c, "DELETE FROM rate_limits WHERE tokens + (?1 - updated_at) * per_second >= burst");
        statement.bind(1, now);
        statement.run();
        return true;
    });
}

} // namespace vantress::sync
