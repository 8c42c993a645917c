#include "common/PercentDecode.h"

#include <gtest/gtest.h>

using namespace vantress;

namespace {

constexpr const char* FFFD = "\xEF\xBF\xBD";

TEST(PercentDecode, DecodesEscapesAndKeepsEverythingElse)
{
    const std::pair<std::string, std::string> cases[] = {
        { "/%61pp", "/app" },
        { "/a%2Fb", "/a/b" },
        { "/a%2fb", "/a/b" },
        { "/a+b", "/a+b" },
        { "/100%", "/100%" },
        { "/%4", "/%4" },
        { "/%zz%4G", "/%zz%4G" },
        { "/%%41", "/%A" },
        { "/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9" },
        { "/\xC3\xA9", "/\xC3\xA9" },
        { "/%F0%9F%8C%8D", "/\xF0\x9F\x8C\x8D" },
        { "/%00", std::string("/\0", 2) },
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(percent_decode_lossy(input), output) << input;
}

TEST(PercentDecode, ReplacesEachMaximalIllFormedSequence)
{
    const std::string r = FFFD;
    const std::pair<std::string, std::string> cases[] = {
        { "/%FF", "/" + r },
        { "/%E9t%E9", "/" + r + "t" + r },
        { "/%E2%82", "/" + r },
        { "/%E2%82x", "/" + r + "x" },
        { "/%C0%AF", "/" + r + r },
        { "/%ED%A0%80", "/" + r + r + r },
        { "/%F4%90%80%80", "/" + r + r + r + r },
        { "/%F0%9F%8C", "/" + r },
        { "/%80", "/" + r },
        { "/\xFF", "/" + r },
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(percent_decode_lossy(input), output) << input;
}

TEST(PercentDecode, TellsWellFormedUtf8FromBytes)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        { "plain", true }, { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true }, { "\xff", false },
        { "\xc0\xaf", false }, // overlong "/"
        { "\xed\xa0\x80", false }, // a surrogate
        { "\xf4\x90\x80\x80", false }, // past U+10FFFF
        { "\xe2\x82", false }, // cut short
    };
    for (const auto& entry : cases)
        EXPECT_EQ(is_valid_utf8(entry.bytes), entry.valid) << entry.bytes;
}

} // namespace
