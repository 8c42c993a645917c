#include "Store.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

namespace vantress::sync {

Result<std::unique_ptr<Store>> Store::open(const std::string& database)
{
    if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
        return PostgresStore::open(database);
    return SqliteStore::open(database);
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
