#pragma once

#include "common/Result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vantress::sync {

// Why a token was refused; callers turn these into their own error answers.
enum class JwtError { Malformed, BadAlgorithm, BadSignature, Expired, MissingClaim };

const char* describe(JwtError error);

// HS256 tokens signed with the service's secret. Only HS256 is accepted: a header naming any
// other algorithm ("none", RS256, ...) is refused before the signature is looked at.
std::string sign_jwt(const nlohmann::json& claims, const std::string& secret);

// Checks shape, algorithm, signature, `exp` (with `leeway_seconds` of clock skew) and that the
// claims the service relies on (`sub`, `session_id`, `exp`) are present.
Result<nlohmann::json, JwtError> verify_jwt(
    const std::string& token, const std::string& secret, int64_t now, int64_t leeway_seconds);

} // namespace vantress::sync
