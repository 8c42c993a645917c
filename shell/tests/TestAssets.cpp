#include "TestAssets.h"

#include "AssetPack.h"

#include <algorithm>

namespace vantress::fixtures {

namespace {

    std::vector<Asset> entries_for(const std::vector<TestTable::Stored>& storage, SizeRecord record)
    {
        std::vector<Asset> entries;
        for (const auto& stored : storage)
            entries.push_back({ stored.key, stored.compressed,
                record == SizeRecord::Recorded ? stored.size : 0 });
        return entries;
    }

    std::vector<TestTable::Stored> compress_sorted(
        std::vector<std::pair<std::string, std::string>> files)
    {
        std::sort(files.begin(), files.end());
        std::vector<TestTable::Stored> stored;
        for (const auto& [key, bytes] : files)
            stored.push_back({ key, tools::brotli_compress(bytes), bytes.size() });
        return stored;
    }

} // namespace

TestTable::TestTable(std::vector<std::pair<std::string, std::string>> files, SizeRecord record)
    : m_storage(compress_sorted(std::move(files)))
    , m_entries(entries_for(m_storage, record))
    , m_table(m_entries)
{
}

std::string portable_executable_bytes()
{
    std::string bytes(0x80, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    return bytes;
}

const TestTable& sample_site()
{
    static const TestTable site({
        { "/index.html", "<!doctype html><title>Landing</title>" },
        { "/app.html", "<!doctype html><title>Planner</title>" },
        { "/privacy.html", "<!doctype html><title>Privacy</title>" },
        { "/404.html", "<!doctype html><title>Not found</title>" },
        { "/app.txt", "page data" },
        { "/docs/index.html", "<!doctype html><title>Docs</title>" },
        { "/caf\xC3\xA9.html", "<!doctype html><title>Cafe</title>" },
        { "/\xEF\xBF\xBD.txt", "replacement" },
        { "/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>" },
        { "/trick.svg", std::string("\x89PNG\r\n\x1A\n", 8) + "svg text after a PNG signature" },
        { "/image.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest" },
        { "/favicon.ico", std::string("\x00\x00\x01\x00\x06\x00", 6) + "entries" },
        { "/static/inter.woff2", "wOF2\x00\x01\x00\x00 font tables" },
        { "/static/app.js", "console.log('app')" },
        { "/static/style.css", ":root{}" },
        { "/notes.txt", "MZ is only the start of this sentence" },
        { "/data.json", "{}" },
        { "/downloads/Vantress_0.3.10_x64-setup.exe", portable_executable_bytes() },
    });
    return site;
}

} // namespace vantress::fixtures
