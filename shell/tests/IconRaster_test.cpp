#include "AssetPack.h"
#include "IconRaster.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vantress::tools;

namespace {

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba pixel(const std::vector<uint8_t>& pixels, int size, int x, int y)
{
    const auto* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
    return { p[0], p[1], p[2], p[3] };
}

TEST(IconRaster, WindowIconHasTransparentCornersBodyColourAndWhiteStrokes)
{
    const auto icon = rasterise_globe(32);
    ASSERT_EQ(icon.size(), 4096u);
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 31, 0 }, { 0, 31 }, { 31, 31 } })
        EXPECT_EQ(pixel(icon, 32, x, y).a, 0) << x << "," << y;
    EXPECT_EQ(pixel(icon, 32, 3, 16), (Rgba { 28, 28, 30, 255 }));
    EXPECT_EQ(pixel(icon, 32, 16, 3), (Rgba { 28, 28, 30, 255 }));
    // The equator crosses the middle rows; the meridian's two strokes cross the middle.
    EXPECT_GT(pixel(icon, 32, 10, 15).r, 200);
    EXPECT_GT(pixel(icon, 32, 10, 16).r, 200);
    EXPECT_GT(pixel(icon, 32, 16, 8).r, 120);
    // The rim of the globe: 9 pixels from the centre at this size.
    EXPECT_GT(pixel(icon, 32, 16, 7).r, 120);
}

TEST(IconRaster, PngHasSignatureAndDimensions)
{
    const auto png = encode_png(rasterise_globe(16), 16);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x10\0\0\0\x10", 8));
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    EXPECT_THROW(encode_png(rasterise_globe(16), 17), std::invalid_argument);
}

TEST(IconRaster, IcoDirectoryPointsAtEachImage)
{
    const std::vector<std::pair<int, std::string>> images { { 16, "AAAA" }, { 256, "BBBBBB" } };
    const auto ico = encode_ico(images);
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\2\0", 6));
    EXPECT_EQ(static_cast<uint8_t>(ico[6]), 16);
    EXPECT_EQ(static_cast<uint8_t>(ico[22]), 0); // 256 is written as 0
    EXPECT_EQ(ico.substr(38, 4), "AAAA");
    EXPECT_EQ(ico.substr(42), "BBBBBB");
}

TEST(AssetPack, PacksEveryFileUnderItsSiteKeySorted)
{
    namespace fs = std::filesystem;
    const fs::path root
        = fs::temp_directory_path() / ("vantress-pack-" + std::to_string(::getpid()));
    fs::create_directories(root / "static" / "deep");
    std::ofstream(root / "index.html") << "<!doctype html>";
    std::ofstream(root / "static" / "deep" / "a.js") << "x";
    std::ofstream(root / "empty.txt");
    const auto files = pack_directory(root);
    fs::remove_all(root);

    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].key, "/empty.txt");
    EXPECT_EQ(files[1].key, "/index.html");
    EXPECT_EQ(files[2].key, "/static/deep/a.js");
    EXPECT_EQ(files[1].original_size, 15u);
    const auto source = table_source(files);
    EXPECT_NE(source.find("\"/static/deep/a.js\""), std::string::npos);
    EXPECT_THROW(pack_directory(root), std::runtime_error);
}

} // namespace
