#pragma once

#include "core/AssetTable.h"

#include <webkit2/webkit2.h>

namespace vantress {

// Serves the private origin (vantress://app/…) from `table` in `context`.
void register_private_scheme(WebKitWebContext* context, const AssetTable& table);

} // namespace vantress
