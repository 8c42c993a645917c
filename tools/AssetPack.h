#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantress::tools {

struct PackedFile {
    std::string key; // path from the site root with a leading "/"
    std::string compressed;
    size_t original_size = 0;
};

// Every regular file under `root`, brotli-compressed, sorted by key. Throws on I/O failure (the
// packer is a build step; a failure ends the build with its message).
std::vector<PackedFile> pack_directory(const std::filesystem::path& root);

// C++ source defining `vantress::built_in_assets()` over `files`.
std::string table_source(const std::vector<PackedFile>& files);

std::string brotli_compress(const std::string& data);

} // namespace vantress::tools
