/*
 * Checks the JSON reader for request bodies on three counts: which texts it accepts, what shape it
 * reports, and how it merges repeated keys. The validity table runs each text through
 * nlohmann::json as well, so a wrong expectation in the table fails on its own. Values are
 * compared as raw text, quotes included.
 */
#include "rest/JsonScan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantress::sync;

TEST(JsonBody, AcceptsExactlyWhatAStrictJsonParserAccepts)
{
    // A parser that recursed once per bracket could run out of stack at this depth.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        { R"({"a":{"b":[1,-0.5e+3,true,false,null,"\u00e9\ud83d\ude00\/\b\f\n\r\t"]}})", true },
        { "{\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}", true },
        { R"( { "a" : [ ] , "b" : { } } )", true },
        { "{\"a\":" + deep + "}", true },
        { R"({"a":1,})", false },
        { R"({"a":[1,]})", false },
        { R"({"a":01})", false },
        { R"({"a":1.})", false },
        { R"({"a":.5})", false },
        { R"({"a":+1})", false },
        { R"({"a":tru})", false },
        { R"({"a":"\x"})", false },
        { R"({"a":"\u12"})", false },
        { R"({"a":"\ud800"})", false },
        { R"({"a":"\udc00\ud800"})", false },
        { "{\"a\":\"tab\there\"}", false },
        { "{\"a\":\"\xC3\"}", false },
        { "{\"a\":\"\xC0\xAF\"}", false },
        { "{\"a\":\"\xED\xA0\x80\"}", false },
        { "{\"a\":\"\xF4\x90\x80\x80\"}", false },
        { "{\"\xFF\":1}", false },
        { R"({"a" 1})", false },
        { R"({a:1})", false },
        { R"({"a":1}{})", false },
        { R"({"a":[1}})", false },
        { "{\"a\":" + std::string(100'000, '[') + "}", false },
    };
    for (const auto& entry : cases) {
        // The message is cut to 60 characters because the nested cases run to hundreds of
        // thousands.
        EXPECT_EQ(parse_objects(entry.text).has_value(), entry.valid) << entry.text.substr(0, 60);
        EXPECT_EQ(nlohmann::json::accept(entry.text), entry.valid) << entry.text.substr(0, 60);
    }
}

TEST(JsonBody, TellsAnObjectFromAListAndRefusesOtherValues)
{
    EXPECT_EQ(parse_objects(R"({"a":1})")->shape, BodyShape::Object);
    const auto list = parse_objects(R"([{"a":1},{"b":2}])");
    EXPECT_EQ(list->shape, BodyShape::Array);
    EXPECT_EQ(list->objects.size(), 2u);
    EXPECT_EQ(parse_objects("[]")->objects.size(), 0u);
    // Mostly valid JSON, refused because a body must be an object or a list holding nothing but
    // objects; an empty list passes, an empty text does not.
    for (const char* text : { "42", "\"x\"", "null", "[1]", "[{},2]", "", " " })
        EXPECT_FALSE(parse_objects(text).has_value()) << text;
}

// Many keys, most of them repeated: each key is looked up once, so this takes as long as reading
// the text (the earlier scan compared every key with every other and took minutes here).
TEST(JsonBody, ManyRepeatedKeysKeepTheLastValueOfEach)
{
    std::string text = "{";
    constexpr int KEYS = 50'000;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < KEYS; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
    }
    text += R"("\u006b0":"escaped"})";
    const auto body = parse_objects(text);
    ASSERT_TRUE(body.has_value());
    const RawObject& members = body->objects.front();
    ASSERT_EQ(members.size(), static_cast<size_t>(KEYS));
    EXPECT_EQ(members.front().first, "k0");
    // The late value replaces the old one in k0's first position; had k0 moved to the end, back()
    // would not be "3".
    EXPECT_EQ(members.front().second, "\"escaped\"");
    EXPECT_EQ(members.back().second, "3");
}
