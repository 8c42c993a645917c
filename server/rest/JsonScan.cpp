#include "JsonScan.h"

#include <nlohmann/json.hpp>

namespace vantress::sync {

namespace {

    class Scanner {
    public:
        explicit Scanner(std::string_view text)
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
        char peek() const { return at_end() ? '\0' : m_text[m_at]; }
        bool take(char c)
        {
            skip_space();
            if (peek() != c)
                return false;
            ++m_at;
            return true;
        }

        // Skips one string, number, literal, object or array; the input is known to be valid.
        std::string_view value()
        {
            skip_space();
            const size_t start = m_at;
            const char first = peek();
            if (first == '"') {
                skip_string();
            } else if (first == '{' || first == '[') {
                int depth = 0;
                while (!at_end()) {
                    const char c = m_text[m_at];
                    if (c == '"') {
                        skip_string();
                        continue;
                    }
                    ++m_at;
                    if (c == '{' || c == '[')
                        ++depth;
                    else if ((c == '}' || c == ']') && --depth == 0)
                        break;
                }
            } else {
                while (!at_end() && m_text[m_at] != ',' && m_text[m_at] != '}'
                    && m_text[m_at] != ']' && m_text[m_at] != ' ' && m_text[m_at] != '\n'
                    && m_text[m_at] != '\r' && m_text[m_at] != '\t')
                    ++m_at;
            }
            return m_text.substr(start, m_at - start);
        }

        std::optional<RawObject> object()
        {
            if (!take('{'))
                return std::nullopt;
            RawObject members;
            if (take('}'))
                return members;
            do {
                skip_space();
                const std::string_view key_text = value();
                std::string key = nlohmann::json::parse(key_text).get<std::string>();
                if (!take(':'))
                    return std::nullopt;
                const std::string_view member = value();
                bool replaced = false;
                for (auto& [existing, span] : members) {
                    if (existing == key) {
                        span = member;
                        replaced = true;
                    }
                }
                if (!replaced)
                    members.emplace_back(std::move(key), member);
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
            return members;
        }

    private:
        void skip_string()
        {
            ++m_at;
            while (!at_end() && m_text[m_at] != '"')
                m_at += m_text[m_at] == '\\' ? 2 : 1;
            ++m_at;
        }

        std::string_view m_text;
        size_t m_at = 0;
    };

}

std::optional<std::vector<RawObject>> scan_objects(std::string_view text)
{
    Scanner scanner(text);
    scanner.skip_space();
    std::vector<RawObject> objects;
    if (scanner.peek() == '{') {
        auto object = scanner.object();
        if (!object)
            return std::nullopt;
        objects.push_back(std::move(*object));
    } else if (scanner.take('[')) {
        if (!scanner.take(']')) {
            do {
                scanner.skip_space();
                auto object = scanner.object();
                if (!object)
                    return std::nullopt;
                objects.push_back(std::move(*object));
            } while (scanner.take(','));
            if (!scanner.take(']'))
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    scanner.skip_space();
    if (!scanner.at_end())
        return std::nullopt;
    return objects;
}

} // namespace vantress::sync
