/*
 * Compares the built icons with a fresh rendering of the same SVG design, and checks the PNG and
 * ICO encoders and the packing of a site directory. Images from PNG files, pixbufs and the
 * compiled-in window icon are all turned into Pixels, so that one function can compare them. The
 * comparison needs the icons to be present in the build directory already.
 */
#include "AssetPack.h"
#include "IconRaster.h"
#include "core/WindowIcon.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using namespace vantress::tools;

namespace {

// A missing file gives an empty string, not an error; an icon that was not built then fails to
// decode and shows up as a size mismatch.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Read once and kept for the whole run, so the returned reference stays valid.
const std::string& design()
{
    static const std::string svg = read_file(VANTRESS_ICON_SVG);
    return svg;
}

// Pixels as premultiplied RGBA, the form both cairo and the pixbuf loader round from.
using Pixels = std::vector<int>;

// Expects straight RGBA and rounds each product to the nearest value: 200 at alpha 128 becomes
// (25600 + 127) / 255 = 100. Rows are found through stride, since a pixbuf may pad them beyond
// size * 4 bytes.
Pixels premultiplied_from_rgba(const uint8_t* rgba, int size, int stride)
{
    Pixels out;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = rgba + static_cast<ptrdiff_t>(y) * stride + x * 4;
            for (int channel = 0; channel < 3; ++channel)
                out.push_back((p[channel] * p[3] + 127) / 255);
            out.push_back(p[3]);
        }
    }
    return out;
}

Pixels decode_png(const std::string& png)
{
    struct Reader {
        const std::string& data;
        size_t offset = 0;
    } reader { png };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* state = static_cast<Reader*>(closure);
            // Cairo expects exactly length bytes, so truncated data has to be reported as an error
            // instead of a short copy.
            if (state->offset + length > state->data.size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, state->data.data() + state->offset, length);
            state->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    Pixels out;
    // Undecodable data leaves the result empty, which the comparison treats as a different size.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // The width serves as the height too, so the images must be square.
        const int size = cairo_image_surface_get_width(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint32_t word;
                // Cairo keeps a pixel as one native-endian word with alpha in the top byte,
                // already premultiplied: 0x80402010 gives 64, 32, 16, 128.
                std::memcpy(&word, data + static_cast<ptrdiff_t>(y) * stride + x * 4, 4);
                out.insert(out.end(),
                    { static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                        static_cast<int>(word & 0xFF), static_cast<int>(word >> 24) });
            }
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

// The design as the system's image loader (librsvg's gdk-pixbuf module) renders it at `size`.
Pixels reference_render(int size)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(VANTRESS_ICON_SVG, size, size, &error);
    if (!pixbuf) {
        ADD_FAILURE() << (error ? error->message : "no pixbuf");
        g_clear_error(&error);
        return {};
    }
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    // The pixels belong to the pixbuf, so they are converted before it is released.
    auto out = premultiplied_from_rgba(
        gdk_pixbuf_read_pixels(pixbuf), size, gdk_pixbuf_get_rowstride(pixbuf));
    g_object_unref(pixbuf);
    return out;
}

// Largest difference of any channel of any pixel.
int largest_difference(const Pixels& left, const Pixels& right)
{
    // 256 is more than two 8-bit channels can differ, so a size mismatch fails every bound. Two
    // empty images compare as 0, but a failed reference_render has already recorded its own
    // failure.
    if (left.size() != right.size())
        return 256;
    int largest = 0;
    for (size_t index = 0; index < left.size(); ++index)
        largest = std::max(largest, std::abs(left[index] - right[index]));
    return largest;
}

TEST(IconRaster, BuiltIconsMatchTheDesignRenderedByLibrsvg)
{
    // A difference of 1 is allowed for because the two sides are rounded along different paths.
    for (const int size : { 32, 256 }) {
        const auto name = std::to_string(size) + "x" + std::to_string(size);
        const auto png = read_file(std::filesystem::path(VANTRESS_BUILD_DIR) / "icons" / "hicolor"
            / name / "apps" / "com.vantressapp.app.png");
        EXPECT_LE(largest_difference(decode_png(png), reference_render(size)), 1) << name;
    }
    EXPECT_LE(largest_difference(
                  premultiplied_from_rgba(vantress::DEFAULT_WINDOW_ICON.data(), 32, 32 * 4),
                  reference_render(32)),
        1)
        << "window icon";
}

TEST(IconRaster, WindowIconShowsTheGlobeOnTheDarkSquare)
{
    const auto& icon = vantress::DEFAULT_WINDOW_ICON;
    // Four bytes per pixel, 32 pixels per row: pixel (3, 16) starts at (16 * 32 + 3) * 4 = 2060.
    const auto pixel = [&](int x, int y) {
        const auto* p = &icon[(static_cast<size_t>(y) * 32 + x) * 4];
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    // Zero alpha in the corners shows that the square has rounded corners.
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 31, 0 }, { 0, 31 }, { 31, 31 } })
        EXPECT_EQ(pixel(x, y)[3], 0) << "corner " << x << "," << y;
    EXPECT_EQ(pixel(3, 16), (std::array { 28, 28, 30, 255 }));
    EXPECT_EQ(pixel(16, 3), (std::array { 28, 28, 30, 255 }));
    // The equator across the middle, and the rim of the circle 9 pixels above the centre.
    EXPECT_GT(pixel(10, 16)[0], 200);
    EXPECT_GT(pixel(16, 7)[0], 120);
}

TEST(IconRaster, PngKeepsEveryPixel)
{
    const auto rgba = rasterise_svg(design(), 48);
    const auto png = encode_png(rgba, 48);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    // Exact equality is possible here, unlike against librsvg, because both sides come from the
    // same pixels.
    EXPECT_EQ(decode_png(png), premultiplied_from_rgba(rgba.data(), 48, 48 * 4));
    // The buffer holds 48 * 48 * 4 = 9216 bytes, while size 47 would need 8836; the mismatch must
    // be rejected.
    EXPECT_THROW(encode_png(rgba, 47), std::invalid_argument);
}

TEST(IconRaster, UnreadableDocumentsAndSizesAreErrors)
{
    // Bad documents and bad sizes raise different exception types, so callers can tell them apart.
    EXPECT_THROW(rasterise_svg("<svg", 32), std::runtime_error);
    EXPECT_THROW(rasterise_svg("not an image", 32), std::runtime_error);
    EXPECT_THROW(rasterise_svg(design(), 0), std::invalid_argument);
}

TEST(IconRaster, IcoDirectoryPointsAtEachImage)
{
    const std::vector<std::pair<int, std::string>> images { { 16, "AAAA" }, { 256, "BBBBBB" } };
    const auto ico = encode_ico(images);
    // The header holds a reserved 0, the type 1 for icons and the count 2, as little-endian 16-bit
    // values. The length 6 is given because the literal contains NUL bytes.
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\2\0", 6));
    EXPECT_EQ(static_cast<uint8_t>(ico[6]), 16);
    EXPECT_EQ(static_cast<uint8_t>(ico[22]), 0); // 256 is written as 0
    // Each directory entry takes 16 bytes after the 6-byte header, so the second starts at 22, the
    // first image at 6 + 2 * 16 = 38, and the second image 4 bytes later at 42.
    EXPECT_EQ(ico.substr(38, 4), "AAAA");
    EXPECT_EQ(ico.substr(42), "BBBBBB");
}

TEST(AssetPack, PacksEveryFileUnderItsSiteKeySorted)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs on the same machine out of each other's directory.
    const fs::path root
        = fs::temp_directory_path() / ("vantress-pack-" + std::to_string(::getpid()));
    fs::create_directories(root / "static" / "deep");
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before packing starts.
    std::ofstream(root / "index.html") << "<!doctype html>";
    std::ofstream(root / "static" / "deep" / "a.js") << "x";
    std::ofstream(root / "empty.txt");
    const auto files = pack_directory(root);
    // Removed before the assertions, so a failing one leaves nothing behind; the last check also
    // relies on the directory being gone.
    fs::remove_all(root);

    ASSERT_EQ(files.size(), 3u);
    // The files were created in another order, so these positions show sorting by key. The empty
    // file is packed as well.
    EXPECT_EQ(files[0].key, "/empty.txt");
    EXPECT_EQ(files[1].key, "/index.html");
    EXPECT_EQ(files[2].key, "/static/deep/a.js");
    EXPECT_EQ(files[1].original_size, 15u);
    const auto source = table_source(files);
    EXPECT_NE(source.find("\"/static/deep/a.js\""), std::string::npos);
    EXPECT_THROW(pack_directory(root), std::runtime_error);
}

} // namespace
