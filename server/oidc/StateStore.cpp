/*
 * Holds sign-ins under way in memory, from begin, which makes a random state, to take, which hands
 * the sign-in back once. Three containers share one mutex: m_pending owns the entries, m_by_client
 * lists their states per client and m_order lists them by insertion. Public calls lock and drop
 * expired entries before looking anything up; the private helpers take no lock, so their caller
 * must hold it.
 */
#include "StateStore.h"

#include "Base64Url.h"

#include <algorithm>

namespace vantress::oidc {

std::int64_t system_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A limit of 0 is raised to 1, so that making room in begin leaves space for the new entry.
StateStore::StateStore(
    std::int64_t lifetime_seconds, size_t capacity, Clock clock, size_t per_client)
    : m_lifetime(lifetime_seconds)
    , m_capacity(std::max<size_t>(capacity, 1))
    , m_per_client(std::max<size_t>(per_client, 1))
    , m_clock(std::move(clock))
{
}

std::pair<std::string, PendingSignIn> StateStore::begin(std::string redirect_to, std::string client)
{
    const std::int64_t now = m_clock();
    PendingSignIn pending { std::move(redirect_to), random_token(32), now, random_token(32) };
    std::string state = random_token(32);
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    // Looked up again on each pass, because forget erases the client's list once it is empty and
    // the old iterator with it.
    for (auto own = m_by_client.find(client);
         own != m_by_client.end() && own->second.size() >= m_per_client;
         own = m_by_client.find(client))
        drop_oldest_of(client);
    while (m_pending.size() >= m_capacity) {
        // The client with the most pending sign-ins makes room; one address cannot fill the
        // store, so this is never an honest client with a single sign-in under way while
        // others hold many.
        auto largest = m_by_client.begin();
        for (auto entry = m_by_client.begin(); entry != m_by_client.end(); ++entry) {
            if (entry->second.size() > largest->second.size())
                largest = entry;
        }
        if (largest == m_by_client.end() || largest->second.empty())
            break;
        // A copy, because forget may erase the map node that owns this key.
        const std::string name = largest->first;
        drop_oldest_of(name);
    }
    m_pending.emplace(state, Entry { pending, client });
    m_by_client[client].push_back(state);
    // With a capacity of 100, the sweep below runs at 201 names and leaves at most 100, so its
    // cost is spread over many calls.
    m_order.push_back(state);
    // States made room for stay in the order until they reach its front; keep it near the size
    // of what is pending.
    if (m_order.size() > 2 * m_capacity)
        std::erase_if(m_order, [&](const std::string& name) { return !m_pending.contains(name); });
    return { std::move(state), std::move(pending) };
}

std::optional<PendingSignIn> StateStore::take(const std::string& state)
{
    const std::int64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    const auto found = m_pending.find(state);
    if (found == m_pending.end())
        return std::nullopt;
    PendingSignIn pending = std::move(found->second.sign_in);
    forget(found);
    return pending;
}

bool StateStore::contains(const std::string& state)
{
    const std::int64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    return m_pending.contains(state);
}

// Keeps m_by_client in step with m_pending. The entry is erased last, since its key and client are
// still read before that.
void StateStore::forget(std::unordered_map<std::string, Entry>::iterator found)
{
    const auto list = m_by_client.find(found->second.client);
    if (list != m_by_client.end()) {
        std::erase(list->second, found->first);
        if (list->second.empty())
            m_by_client.erase(list);
    }
    m_pending.erase(found);
}

void StateStore::drop_oldest_of(const std::string& client)
{
    const auto list = m_by_client.find(client);
    if (list == m_by_client.end() || list->second.empty())
        return;
    const auto found = m_pending.find(list->second.front());
    if (found != m_pending.end())
        forget(found);
}

// With a lifetime of 600, a sign-in made at 1000 is kept at 1599 and dropped at 1600. Names of
// states already taken are just popped.
void StateStore::drop_expired(std::int64_t now)
{
    while (!m_order.empty()) {
        const auto found = m_pending.find(m_order.front());
        if (found != m_pending.end() && now - found->second.sign_in.created_at < m_lifetime)
            break;
        if (found != m_pending.end())
            forget(found);
        m_order.pop_front();
    }
}

} // namespace vantress::oidc
