#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantress::sync {

// The members of one JSON object as raw text spans, so a value can be stored exactly as the
// client wrote it. Keys are decoded; a repeated key keeps its last value, as jsonb does.
using RawObject = std::vector<std::pair<std::string, std::string_view>>;

enum class BodyShape { Object, Array };

struct ParsedBody {
    BodyShape shape;
    std::vector<RawObject> objects;
};

// Checks JSON text and splits it into its top-level objects in one pass (linear in the text,
// whatever the number of keys, nesting iterative): one for an object, one per element for an
// array of objects. Nullopt when the text is not valid JSON (strict: UTF-8, escapes, numbers,
// paired surrogates) or is neither an object nor an array of objects.
std::optional<ParsedBody> parse_objects(std::string_view text);

// The same, without the shape.
std::optional<std::vector<RawObject>> scan_objects(std::string_view text);

} // namespace vantress::sync
