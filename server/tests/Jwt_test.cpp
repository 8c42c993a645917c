/*
 * Checks token signing and verification, then the encoding and random helpers beneath them. The
 * current time and the leeway are arguments to verify_jwt, so expiry is tested against the fixed
 * exp of 2000 without a real clock. Each bad token differs from a good one in one respect, which
 * ties the expected error to a single cause.
 */
#include "auth/Crypto.h"
#include "auth/Jwt.h"

#include <gtest/gtest.h>
#include <vector>

using namespace vantress;
using namespace vantress::sync;

namespace {
const std::string SECRET = "0123456789abcdef0123456789abcdef-secret";
const nlohmann::json CLAIMS = { { "sub", "u1" }, { "session_id", "s1" }, { "exp", 2000 } };

// Signs a header of the test's choosing with a correct HMAC, so that a refusal must come from the
// header and not from the signature.
std::string with_header(
    const std::string& header_json, const nlohmann::json& claims, const std::string& key)
{
    const std::string input = base64url_encode(header_json) + "." + base64url_encode(claims.dump());
    return input + "." + base64url_encode(hmac_sha256(key, input));
}
}

TEST(Jwt, SignedTokenVerifiesAndCarriesItsClaims)
{
    const auto result = verify_jwt(sign_jwt(CLAIMS, SECRET), SECRET, 1000, 0);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()["sub"], "u1");
}

TEST(Jwt, RefusesEachKindOfBadToken)
{
    const std::string good = sign_jwt(CLAIMS, SECRET);
    nlohmann::json no_session = CLAIMS;
    no_session.erase("session_id");
    nlohmann::json no_expiry = CLAIMS;
    no_expiry.erase("exp");
    // The text ends in a dot: there are still three parts, the last one empty, so the token is
    // refused for its algorithm and not its shape.
    const std::string unsigned_none
        = base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(CLAIMS.dump()) + ".";
    // A token is already expired when now equals exp, as 2000 does here. The swapped payload sits
    // between the header and signature of a good token, so the HMAC no longer matches.
    const struct {
        const char* name;
        std::string token;
        int64_t now;
        JwtError expected;
    } cases[] = {
        { "expired", good, 2000, JwtError::Expired },
        { "signed with another secret", sign_jwt(CLAIMS, SECRET + "x"), 1000,
            JwtError::BadSignature },
        { "payload swapped",
            good.substr(0, good.find('.') + 1)
                + base64url_encode(R"({"sub":"admin","session_id":"s","exp":9999})")
                + good.substr(good.rfind('.')),
            1000, JwtError::BadSignature },
        { "alg none", unsigned_none, 1000, JwtError::BadAlgorithm },
        { "RS256 header keyed with the HS256 secret",
            with_header(R"({"alg":"RS256","typ":"JWT"})", CLAIMS, SECRET), 1000,
            JwtError::BadAlgorithm },
        { "missing session_id", sign_jwt(no_session, SECRET), 1000, JwtError::MissingClaim },
        { "missing exp", sign_jwt(no_expiry, SECRET), 1000, JwtError::MissingClaim },
        { "two parts", "abc.def", 1000, JwtError::Malformed },
        { "not base64", "a*b.c.d", 1000, JwtError::Malformed },
    };
    for (const auto& entry : cases) {
        const auto result = verify_jwt(entry.token, SECRET, entry.now, 0);
        // Stops the test here, since error() has no meaning on an accepted token.
        ASSERT_FALSE(result.ok()) << entry.name;
        EXPECT_EQ(result.error(), entry.expected) << entry.name;
    }
}

TEST(Jwt, LeewayAcceptsSmallClockSkewOnly)
{
    const std::string token = sign_jwt(CLAIMS, SECRET);
    // With 30 seconds of leeway the limit moves from 2000 to 2030, itself excluded: 2029 passes
    // and 2030 does not.
    EXPECT_TRUE(verify_jwt(token, SECRET, 2029, 30).ok());
    EXPECT_FALSE(verify_jwt(token, SECRET, 2030, 30).ok());
}

TEST(Crypto, Base64UrlRoundTripsAndRefusesNonCanonicalText)
{
    // Lengths 0 to 4 cover each remainder of three bytes; the explicit length 3 keeps the leading
    // zero byte, which would otherwise end the string.
    for (const std::string& text :
        std::vector<std::string> { "", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3) })
        EXPECT_EQ(base64url_decode(base64url_encode(text)), text);
    EXPECT_FALSE(base64url_decode("YR").has_value()); // trailing bits set
    // One character holds six bits, too few for a byte.
    EXPECT_FALSE(base64url_decode("Y").has_value());
    EXPECT_FALSE(base64url_decode("YQ==").has_value());
}

TEST(Crypto, CodesAndUuidsHaveTheirForm)
{
    const std::string code = random_digits(6);
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(is_uuid(new_uuid()));
    EXPECT_FALSE(is_uuid("not-a-uuid"));
    EXPECT_FALSE(is_uuid("1234567812345678123456781234567812"));
}
