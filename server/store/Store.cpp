#include "Store.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

#include <algorithm>
#include <stdexcept>

namespace vantress::sync {

namespace {
    constexpr double RATE_SWEEP_SECONDS = 60;

    bool is_postgres_address(const std::string& database)
    {
        return database.starts_with("postgresql://") || database.starts_with("postgres://");
    }
}

bool Store::read_app_state_with(
    const std::string& user_id, const std::function<void(const AppStateView&)>& use)
{
    const auto row = read_app_state(user_id);
    if (!row)
        return false;
    use({ row->user_id, row->state, row->updated_at });
    return true;
}

std::string database_for_log(const std::string& database)
{
    if (!is_postgres_address(database))
        return database;
    const size_t authority = database.find("://") + 3;
    const size_t query = database.find('?', authority);
    std::string out = database.substr(0, query);
    const size_t at = out.rfind('@', out.find('/', authority));
    if (at != std::string::npos && at > authority) {
        const size_t colon = out.find(':', authority);
        if (colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
    }
    if (query == std::string::npos)
        return out;
    char separator = '?';
    size_t start = query + 1;
    while (start <= database.size()) {
        const size_t end = std::min(database.find('&', start), database.size());
        std::string parameter = database.substr(start, end - start);
        if (parameter.starts_with("password="))
            parameter = "password=***";
        out += separator + parameter;
        separator = '&';
        start = end + 1;
    }
    return out;
}

Result<std::unique_ptr<Store>> Store::open(const std::string& database)
{
    if (is_postgres_address(database))
        return PostgresStore::open(database);
    return SqliteStore::open(database);
}

void Store::add_sign_in(const PendingSignInRow& sign_in, const SignInLimits& limits)
{
    // One transaction: processes adding at once see each other's counts.
    Transaction transaction(*this);
    delete_sign_ins_created_before(sign_in.created_at - limits.lifetime_seconds + 1);
    keep_newest_sign_ins_of(sign_in.client, std::max<int64_t>(limits.per_client, 1) - 1);
    // One address cannot fill the store, so the client giving way is never an honest one with a
    // single sign-in under way while others hold many.
    for (int64_t count = count_sign_ins(); count >= std::max<int64_t>(limits.capacity, 1);
         --count) {
        if (!drop_oldest_sign_in_of_busiest_client())
            break;
    }
    insert_sign_in(sign_in);
    if (!transaction.commit())
        throw std::runtime_error("database: the sign-in could not be stored");
}

bool Store::take_rate_token(const std::string& key, const RateRule& rule, double now)
{
    // Full buckets carry nothing worth keeping; dropping them now and then keeps the table small
    // under many clients.
    double swept = m_rate_buckets_swept.load();
    if (now - swept >= RATE_SWEEP_SECONDS || now < swept) {
        if (m_rate_buckets_swept.compare_exchange_strong(swept, now))
            delete_full_rate_buckets(now);
    }
    // A flood from one client is refused by a read, without a write per request.
    if (const auto tokens = rate_tokens(key, rule, now); tokens && *tokens < 1)
        return false;
    return take_rate_token_now(key, rule, now);
}

Store::Transaction::Transaction(Store& store)
    : m_store(store)
{
    m_store.begin_transaction();
}

Store::Transaction::~Transaction()
{
    if (!m_done)
        m_store.rollback_transaction();
}

bool Store::Transaction::commit()
{
    m_done = true;
    return m_store.commit_transaction();
}

} // namespace vantress::sync
