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

// Splits valid JSON text (already checked by a full parser) into its top-level objects: one for
// an object, one per element for an array of objects. Nullopt when the text is neither.
std::optional<std::vector<RawObject>> scan_objects(std::string_view text);

} // namespace vantress::sync
