/*
 * Turns SVG text into RGBA pixels, and such pixels into PNG and ICO files, all in memory. Cairo
 * surfaces hold premultiplied colour while the callers' buffers do not, so rasterise_svg divides
 * alpha out after drawing and encode_png multiplies it back in before writing. encode_ico touches
 * no pixels: it wraps PNG files that are already encoded. Cairo and GObject handles sit in
 * unique_ptr, so an exception thrown midway still releases them.
 */
#include "IconRaster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <memory>
#include <stdexcept>

namespace vantress::tools {

namespace {

    struct SurfaceDeleter {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    struct ContextDeleter {
        void operator()(cairo_t* context) const { cairo_destroy(context); }
    };
    // For GObject types such as RsvgHandle. A GError is not one, so the error paths free it by
    // hand.
    struct ObjectDeleter {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
    using Context = std::unique_ptr<cairo_t, ContextDeleter>;
    using Handle = std::unique_ptr<RsvgHandle, ObjectDeleter>;

    // The upper bound keeps a pixel buffer to at most 4096 * 4096 * 4 bytes, which is 64 MiB.
    void check_size(int size)
    {
        if (size < 1 || size > 4096)
            throw std::invalid_argument("icon size out of range: " + std::to_string(size));
    }

    Surface image_surface(int size)
    {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
        // Cairo reports failure through the surface's status, not a null pointer.
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot create a cairo surface");
        return surface;
    }

    // cairo keeps native-endian 32-bit words of premultiplied alpha, red, green, blue.
    uint32_t& word_at(unsigned char* data, int stride, int x, int y)
    {
        // The stride counts bytes and may include row padding, so the offset is worked out in
        // bytes before the cast.
        return *reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride + x * 4);
    }

    uint8_t unpremultiply(uint32_t channel, uint32_t alpha)
    {
        // Adding alpha / 2 rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. Alpha 0 would divide by zero, so it yields 0.
        return static_cast<uint8_t>(alpha == 0 ? 0 : (channel * 255 + alpha / 2) / alpha);
    }

    uint32_t premultiply(uint32_t channel, uint32_t alpha)
    {
        // Divides by 255 with rounding, using shifts only: 200 at alpha 128 gives 25728, then
        // (25728 + 100) >> 8 = 100.
        const uint32_t product = channel * alpha + 128;
        return (product + (product >> 8)) >> 8;
    }

    // Cairo may deliver the PNG in several pieces, so each call appends to the string passed as
    // closure.
    cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length)
    {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    // Shifting out the low byte first gives little-endian output whatever the host's byte order.
    void append_le16(std::string& out, uint16_t value)
    {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    }

    void append_le32(std::string& out, uint32_t value)
    {
        append_le16(out, static_cast<uint16_t>(value & 0xFFFF));
        append_le16(out, static_cast<uint16_t>(value >> 16));
    }

} // namespace

std::vector<uint8_t> rasterise_svg(const std::string& svg, int size)
{
    check_size(size);
    GError* error = nullptr;
    Handle handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) {
        // The message is copied because g_clear_error frees the text it points to.
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot read the SVG document: " + message);
    }

    auto surface = image_surface(size);
    Context context(cairo_create(surface.get()));
    const RsvgRectangle viewport { 0, 0, static_cast<double>(size), static_cast<double>(size) };
    if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot render the SVG document: " + message);
    }
    // Drawing still pending must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface.get());

    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint32_t word = word_at(data, stride, x, y);
            const uint32_t alpha = word >> 24;
            // Unlike the surface, this buffer has no padding between rows.
            uint8_t* pixel = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            pixel[0] = unpremultiply((word >> 16) & 0xFF, alpha);
            pixel[1] = unpremultiply((word >> 8) & 0xFF, alpha);
            pixel[2] = unpremultiply(word & 0xFF, alpha);
            pixel[3] = static_cast<uint8_t>(alpha);
        }
    }
    return rgba;
}

std::string encode_png(const std::vector<uint8_t>& rgba, int size)
{
    check_size(size);
    // The loops below index the buffer unchecked, so its length must match exactly.
    if (rgba.size() != static_cast<size_t>(size) * size * 4)
        throw std::invalid_argument("pixel buffer does not match the icon size");
    auto surface = image_surface(size);
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            const uint32_t alpha = pixel[3];
            // A fully transparent pixel becomes 0 here, so its colour is not kept.
            word_at(data, stride, x, y) = alpha << 24 | premultiply(pixel[0], alpha) << 16
                | premultiply(pixel[1], alpha) << 8 | premultiply(pixel[2], alpha);
        }
    }
    // Tells cairo the pixels changed behind its back, so it does not rely on cached contents.
    cairo_surface_mark_dirty(surface.get());

    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), &append_to_string, &png)
        != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot encode the PNG image");
    return png;
}

// Layout is a 6-byte header, a 16-byte directory entry per image, then the PNG files themselves.
std::string encode_ico(const std::vector<std::pair<int, std::string>>& pngs)
{
    std::string ico;
    append_le16(ico, 0);
    append_le16(ico, 1); // icon
    append_le16(ico, static_cast<uint16_t>(pngs.size()));
    // Image data starts after the directory: with two images the first is at 6 + 32 = 38, and if
    // it takes 1000 bytes the second is at 1038.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * pngs.size());
    for (const auto& [size, png] : pngs) {
        ico.push_back(static_cast<char>(size >= 256 ? 0 : size)); // 0 means 256
        ico.push_back(static_cast<char>(size >= 256 ? 0 : size));
        ico.push_back(0); // no palette
        ico.push_back(0);
        append_le16(ico, 1); // colour planes
        append_le16(ico, 32); // bits per pixel
        append_le32(ico, static_cast<uint32_t>(png.size()));
        append_le32(ico, offset);
        offset += static_cast<uint32_t>(png.size());
    }
    // Must follow the directory's order, since the offsets were summed that way.
    for (const auto& entry : pngs)
        ico += entry.second;
    return ico;
}

} // namespace vantress::tools
