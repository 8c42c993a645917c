#pragma once

#include "core/AssetTable.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantress::fixtures {

enum class SizeRecord {
    Recorded, // as the packer writes entries
    Unknown, // size 0: decoded by streaming
};

// An asset table built at run time from plain bytes (compressed like the packer does).
class TestTable {
public:
    explicit TestTable(std::vector<std::pair<std::string, std::string>> files,
        SizeRecord record = SizeRecord::Recorded);
    const AssetTable& table() const { return m_table; }

    struct Stored {
        std::string key;
        std::string compressed;
        size_t size;
    };

private:
    std::vector<Stored> m_storage;
    std::vector<Asset> m_entries;
    AssetTable m_table;
};

// The files of a small site: the four pages, fonts, icons, the installer and a few oddities.
const TestTable& sample_site();

// A PE file header: "MZ", the PE offset at 0x3C, "PE\0\0" there.
std::string portable_executable_bytes();

} // namespace vantress::fixtures
