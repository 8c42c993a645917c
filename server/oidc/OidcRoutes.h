#pragma once

#include "../Config.h"
#include "../http/Service.h"
#include "../store/Store.h"
#include "HttpFetch.h"
#include "StateStore.h"
#include "common/Result.h"

#include <memory>

namespace vantress::sync {

// Adds GET /auth/v1/authorize and GET or POST /auth/v1/callback to `service` for every enabled
// sign-in provider of the configuration (Google's published endpoints unless it names others).
// Fails, naming the setting, when an enabled provider lacks its client id or secret or names an
// endpoint that is not https.
Result<Unit> add_sign_in_routes(Service& service, const Config& config, Store& store,
    std::shared_ptr<oidc::HttpFetch> fetch = std::make_shared<oidc::CurlFetch>(),
    oidc::Clock clock = oidc::system_seconds);

} // namespace vantress::sync
