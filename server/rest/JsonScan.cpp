/*
 * Reads JSON text with a single cursor and returns its outermost objects as decoded keys paired
 * with untouched slices of the input. parse_objects picks the shape, then has a Parser read each
 * object; members are recorded there, while their values, however nested, are merely validated and
 * skipped. Failure is passed up as false or nullopt without rewinding the cursor, so a parser that
 * has failed must be dropped. The returned slices point into the caller's text, which has to
 * outlive them.
 */
#include "JsonScan.h"

#include <cstdint>
#include <unordered_map>

namespace vantress::sync {

namespace {

    // Gives -1 for a character that is no hex digit, which hex4 tests before the value reaches its
    // unsigned sum.
    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Packs six bits into each continuation byte and the rest into the lead. For 0xE9 the lead is
    // 0xC0 | 3 = 0xC3 and the next byte 0x80 | 0x29 = 0xA9. No surrogate check is made here;
    // escape has already paired or refused them.
    void append_utf8(std::string& out, uint32_t code_point)
    {
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    }

    // A strict, allocation-light JSON reader over the whole body. Values are checked but not
    // built; only the top-level keys are decoded.
    class Parser {
    public:
        explicit Parser(std::string_view text)
            : m_text(text)
        {
        }

        void skip_space()
        {
            while (m_at < m_text.size()
                && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n'
                    || m_text[m_at] == '\r'))
                ++m_at;
        }
        bool at_end() const { return m_at >= m_text.size(); }
        // The '\0' given at the end matches none of the characters the grammar tests for, so
        // callers can compare without checking the end first.
        char peek() const { return at_end() ? '\0' : m_text[m_at]; }
        // Skips leading space even when it then fails, but leaves the unmatched character in
        // place, so another take can be tried at once.
        bool take(char c)
        {
            skip_space();
            if (peek() != c)
                return false;
            ++m_at;
            return true;
        }

        // One object's members, with their values as spans of the text.
        std::optional<RawObject> object()
        {
            if (!take('{'))
                return std::nullopt;
            RawObject members;
            std::unordered_map<std::string, size_t> index;
            // An empty object has to be accepted before the loop, because the loop demands a key
            // each time round. That same demand refuses a trailing comma, as in {"a":1,}.
            if (take('}'))
                return members;
            do {
                skip_space();
                std::string key;
                if (!string(&key) || !take(':'))
                    return std::nullopt;
                skip_space();
                // Taken after the space is skipped, and value() stops right behind the value, so
                // the span carries no surrounding whitespace.
                const size_t start = m_at;
                if (!value())
                    return std::nullopt;
                const std::string_view span = m_text.substr(start, m_at - start);
                // The index maps a key to its position in members, which avoids a search per key.
                // It takes a copy of the key, so the original can still be moved into members.
                // With {"a":1,"b":2,"a":3} the second "a" finds position 0 and replaces that span,
                // leaving a=3, b=2 in first-seen order.
                const auto [found, added] = index.try_emplace(key, members.size());
                if (added)
                    members.emplace_back(std::move(key), span);
                else
                    members[found->second].second = span;
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
            return members;
        }

    private:
        // One whole value of any kind. Containers are followed with an explicit stack, so a deeply
        // nested body costs memory in proportion to its depth, never the call stack.
        bool value()
        {
            // Holds the opening bracket of each unfinished container, innermost last. For
            // [1,{"a":2}] it grows to '[' and then '{'; after the 2, '}' and ']' each pop one
            // entry and the value is complete.
            std::vector<char> open;
            while (true) {
                skip_space();
                const char first = peek();
                if (first == '{' || first == '[') {
                    ++m_at;
                    skip_space();
                    // An empty container is a finished value and is never pushed. Testing for it
                    // just after the opening bracket keeps [1,] invalid: after a comma the ']' is
                    // read as the start of a value and fails.
                    if (peek() == (first == '{' ? '}' : ']')) {
                        ++m_at;
                    } else {
                        open.push_back(first);
                        // An object's first key is consumed here and later ones after each comma,
                        // so the top of the outer loop always stands at a value.
                        if (first == '{' && !member_key())
                            return false;
                        continue;
                    }
                } else if (!scalar()) {
                    return false;
                }
                // After a complete value: close containers, or move to the next element.
                while (!open.empty()) {
                    skip_space();
                    const char next = peek();
                    if (next == ',') {
                        ++m_at;
                        if (open.back() == '{' && !member_key())
                            return false;
                        // Leaves the closing loop with the container still open, so the outer loop
                        // reads its next element.
                        break;
                    }
                    if (next != (open.back() == '{' ? '}' : ']'))
                        return false;
                    ++m_at;
                    // The loop goes on after a pop because the container just closed is itself a
                    // complete value in its parent.
                    open.pop_back();
                }
                if (open.empty())
                    return true;
            }
        }

        bool member_key()
        {
            skip_space();
            return string(nullptr) && take(':');
        }

        // Chooses by the first character. Whatever follows the scalar is left to the caller, which
        // accepts a comma or a closing bracket.
        bool scalar()
        {
            const char first = peek();
            if (first == '"')
                return string(nullptr);
            if (first == '-' || (first >= '0' && first <= '9'))
                return number();
            return literal("true") || literal("false") || literal("null");
        }

        bool literal(std::string_view word)
        {
            // substr is cut off at the end of the text, so a truncated word such as "tru" compares
            // unequal instead of reading past the end.
            if (m_text.substr(m_at, word.size()) != word)
                return false;
            m_at += word.size();
            return true;
        }

        bool digits()
        {
            const size_t start = m_at;
            while (!at_end() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
            return m_at > start;
        }

        bool number()
        {
            if (peek() == '-')
                ++m_at;
            // A leading zero stands alone: in 012 the number ends after the 0, and the caller then
            // meets a 1 where it needs a separator.
            if (peek() == '0')
                ++m_at;
            else if (!digits())
                return false;
            if (peek() == '.') {
                ++m_at;
                if (!digits())
                    return false;
            }
            if (peek() == 'e' || peek() == 'E') {
                ++m_at;
                if (peek() == '+' || peek() == '-')
                    ++m_at;
                if (!digits())
                    return false;
            }
            return true;
        }

        bool hex4(uint32_t& out)
        {
            // Checked once for all four digits, so the loop can index freely. The subtraction
            // cannot wrap, since the cursor never passes the end.
            if (m_text.size() - m_at < 4)
                return false;
            out = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hex_digit(m_text[m_at++]);
                if (digit < 0)
                    return false;
                out = out * 16 + static_cast<uint32_t>(digit);
            }
            return true;
        }

        // A string at the cursor: escapes and UTF-8 checked, decoded into `decoded` if given.
        bool string(std::string* decoded)
        {
            if (peek() != '"')
                return false;
            ++m_at;
            while (!at_end()) {
                // Unsigned, because bytes from 0x80 up would be negative in a signed char and be
                // mistaken for control characters.
                const auto c = static_cast<unsigned char>(m_text[m_at]);
                if (c == '"') {
                    ++m_at;
                    return true;
                }
                // Raw control characters, line breaks and tabs among them, must be written as
                // escapes inside a string.
                if (c < 0x20)
                    return false;
                if (c == '\\') {
                    if (!escape(decoded))
                        return false;
                } else if (c < 0x80) {
                    if (decoded)
                        *decoded += static_cast<char>(c);
                    ++m_at;
                } else {
                    const size_t start = m_at;
                    if (!utf8_sequence())
                        return false;
                    if (decoded)
                        decoded->append(m_text.substr(start, m_at - start));
                }
            }
            return false;
        }

        // Entered with the cursor on the backslash. With a null `decoded` the same checks run and
        // nothing is stored.
        bool escape(std::string* decoded)
        {
            ++m_at;
            if (at_end())
                return false;
            const char kind = m_text[m_at++];
            char plain = 0;
            switch (kind) {
            case '"':
            case '\\':
            case '/':
                plain = kind;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                uint32_t code_point = 0;
                if (!hex4(code_point))
                    return false;
                if (code_point >= 0xDC00 && code_point <= 0xDFFF)
                    return false; // a low surrogate without its high half
                if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                    uint32_t low = 0;
                    if (m_text.substr(m_at, 2) != "\\u")
                        return false;
                    m_at += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                }
                if (decoded)
                    append_utf8(*decoded, code_point);
                return true;
            }
            default:
                return false;
            }
            if (decoded)
                *decoded += plain;
            return true;
        }

        // One multi-byte UTF-8 character: no overlong forms, no surrogates, nothing past U+10FFFF.
        bool utf8_sequence()
        {
            const auto byte
                = [&](size_t offset) { return static_cast<unsigned char>(m_text[m_at + offset]); };
            const size_t left = m_text.size() - m_at;
            const unsigned char lead = byte(0);
            size_t length = 0;
            // Bounds for the second byte, narrowed below for four leads. 0xE0 needs 0xA0 or more
            // and 0xF0 needs 0x90 or more, or the character would fit a shorter form; 0xED stops
            // at 0x9F, before the surrogates, and 0xF4 at 0x8F, the end of Unicode.
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            } else {
                return false;
            }
            // The length test comes first, so that a sequence cut off by the end of the text is
            // refused before byte(1) is read.
            if (left < length || byte(1) < low || byte(1) > high)
                return false;
            for (size_t i = 2; i < length; ++i) {
                if (byte(i) < 0x80 || byte(i) > 0xBF)
                    return false;
            }
            m_at += length;
            return true;
        }

        std::string_view m_text;
        // Never exceeds m_text.size(); the substr calls and the length subtractions depend on
        // that.
        size_t m_at = 0;
    };

}

std::optional<ParsedBody> parse_objects(std::string_view text)
{
    Parser parser(text);
    parser.skip_space();
    ParsedBody body { BodyShape::Object, {} };
    // Peeked, not taken, because object() consumes the brace itself.
    if (parser.peek() == '{') {
        auto object = parser.object();
        if (!object)
            return std::nullopt;
        body.objects.push_back(std::move(*object));
    } else if (parser.take('[')) {
        body.shape = BodyShape::Array;
        // An empty array is valid and gives no objects, with the shape still telling it from a
        // single object.
        if (!parser.take(']')) {
            do {
                auto object = parser.object();
                if (!object)
                    return std::nullopt;
                body.objects.push_back(std::move(*object));
            } while (parser.take(','));
            if (!parser.take(']'))
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    parser.skip_space();
    // Anything but space after the outermost value, as in {} x, makes the whole text invalid.
    if (!parser.at_end())
        return std::nullopt;
    return body;
}

std::optional<std::vector<RawObject>> scan_objects(std::string_view text)
{
    auto body = parse_objects(text);
    if (!body)
        return std::nullopt;
    // The explicit move is needed: a member of a local is not moved implicitly on return, and the
    // vector would be copied.
    return std::move(body->objects);
}

} // namespace vantress::sync
