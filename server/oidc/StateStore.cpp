#include "StateStore.h"

#include "Base64Url.h"

namespace vantress::oidc {

std::int64_t system_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

StateStore::StateStore(std::int64_t lifetime_seconds, size_t capacity, Clock clock)
    : m_lifetime(lifetime_seconds)
    , m_capacity(capacity)
    , m_clock(std::move(clock))
{
}

std::pair<std::string, PendingSignIn> StateStore::begin(std::string redirect_to)
{
    const std::int64_t now = m_clock();
    PendingSignIn pending { std::move(redirect_to), random_token(32), now };
    std::string state = random_token(32);
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    while (m_pending.size() >= m_capacity && !m_order.empty()) {
        m_pending.erase(m_order.front());
        m_order.pop_front();
    }
    m_pending.emplace(state, pending);
    m_order.push_back(state);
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
    PendingSignIn pending = std::move(found->second);
    m_pending.erase(found);
    return pending;
}

void StateStore::drop_expired(std::int64_t now)
{
    while (!m_order.empty()) {
        const auto found = m_pending.find(m_order.front());
        if (found != m_pending.end() && now - found->second.created_at < m_lifetime)
            break;
        if (found != m_pending.end())
            m_pending.erase(found);
        m_order.pop_front();
    }
}

} // namespace vantress::oidc
