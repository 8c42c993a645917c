/*
 * Builds and checks three-part tokens: base64url header, payload and signature, joined by dots.
 * Verification splits and decodes the parts, checks the algorithm, then the signature, and only
 * then parses the claims, so no claim is read from a payload whose signature did not match. Expiry
 * comes last, so Expired means that every other check passed.
 */
#include "Jwt.h"

#include "Crypto.h"

namespace vantress::sync {

const char* describe(JwtError error)
{
    switch (error) {
    case JwtError::Malformed:
        return "token is malformed";
    case JwtError::BadAlgorithm:
        return "signing method is not HS256";
    case JwtError::BadSignature:
        return "signature is invalid";
    case JwtError::Expired:
        return "token is expired";
    case JwtError::MissingClaim:
        return "token is missing required claims";
    }
    return "token is invalid";
}

std::string sign_jwt(const nlohmann::json& claims, const std::string& secret)
{
    static const std::string HEADER = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string signing_input = HEADER + "." + base64url_encode(claims.dump());
    return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

Result<nlohmann::json, JwtError> verify_jwt(
    const std::string& token, const std::string& secret, int64_t now, int64_t leeway_seconds)
{
    using R = Result<nlohmann::json, JwtError>;
    const size_t first = token.find('.');
    // Without a first dot this is npos too, so the test below covers both cases. Exactly two dots
    // pass: "a.b" and "a.b.c.d" are both malformed.
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return R::failure(JwtError::Malformed);

    const auto header_text = base64url_decode(std::string_view(token).substr(0, first));
    const auto payload_text
        = base64url_decode(std::string_view(token).substr(first + 1, second - first - 1));
    const auto signature = base64url_decode(std::string_view(token).substr(second + 1));
    if (!header_text || !payload_text || !signature)
        return R::failure(JwtError::Malformed);

    // With exceptions turned off, bad JSON gives a discarded value, which is_object() refuses.
    const auto header = nlohmann::json::parse(*header_text, nullptr, false);
    if (!header.is_object())
        return R::failure(JwtError::Malformed);
    const auto algorithm = header.find("alg");
    if (algorithm == header.end() || !algorithm->is_string() || *algorithm != "HS256")
        return R::failure(JwtError::BadAlgorithm);

    // The HMAC covers the encoded text as received, since dumping parsed JSON again could change
    // its bytes.
    const std::string expected = hmac_sha256(secret, std::string_view(token).substr(0, second));
    if (!constant_time_equal(expected, *signature))
        return R::failure(JwtError::BadSignature);

    auto claims = nlohmann::json::parse(*payload_text, nullptr, false);
    if (!claims.is_object())
        return R::failure(JwtError::Malformed);
    for (const char* name : { "sub", "session_id" }) {
        const auto claim = claims.find(name);
        if (claim == claims.end() || !claim->is_string() || claim->get<std::string>().empty())
            return R::failure(JwtError::MissingClaim);
    }
    const auto expiry = claims.find("exp");
    if (expiry == claims.end() || !expiry->is_number())
        return R::failure(JwtError::MissingClaim);
    // The token expires at exactly exp plus leeway: with exp 1000 and leeway 30, it passes at 1029
    // and is refused at 1030. Doubles also allow a fractional exp.
    if (expiry->get<double>() + static_cast<double>(leeway_seconds) <= static_cast<double>(now))
        return R::failure(JwtError::Expired);
    return R::success(std::move(claims));
}

} // namespace vantress::sync
