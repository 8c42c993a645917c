#include "IconRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <zlib.h>

namespace vantress::tools {

namespace {

    // Geometry of the 64-unit design (assets/icon.svg).
    constexpr double DESIGN = 64.0;
    constexpr double CORNER_RADIUS = 14.0;
    constexpr double CENTRE = 32.0;
    constexpr double GLOBE_RADIUS = 18.0;
    constexpr double HALF_STROKE = 3.5 / 2.0;
    constexpr std::array<uint8_t, 3> BODY { 28, 28, 30 }; // #1C1C1E
    constexpr int SAMPLES = 8; // per axis, per pixel

    struct Point {
        double x;
        double y;
    };

    double distance_to_segment(Point point, Point start, Point end)
    {
        const double dx = end.x - start.x;
        const double dy = end.y - start.y;
        const double length = dx * dx + dy * dy;
        double t = length == 0 ? 0 : ((point.x - start.x) * dx + (point.y - start.y) * dy) / length;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(point.x - (start.x + t * dx), point.y - (start.y + t * dy));
    }

    // The meridian: two cubic curves from the top to the bottom of the globe, bulging 7 units
    // either way, flattened into short segments.
    std::vector<std::vector<Point>> meridian_polylines()
    {
        std::vector<std::vector<Point>> lines;
        for (const double bulge : { -7.0, 7.0 }) {
            const Point p0 { 32, 14 };
            const Point p1 { 32 + bulge, 19 };
            const Point p2 { 32 + bulge, 45 };
            const Point p3 { 32, 50 };
            std::vector<Point> line;
            constexpr int STEPS = 48;
            for (int step = 0; step <= STEPS; ++step) {
                const double t = static_cast<double>(step) / STEPS;
                const double u = 1 - t;
                line.push_back({ u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x
                        + t * t * t * p3.x,
                    u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y
                        + t * t * t * p3.y });
            }
            lines.push_back(std::move(line));
        }
        return lines;
    }

    bool inside_rounded_square(Point point)
    {
        if (point.x < 0 || point.y < 0 || point.x > DESIGN || point.y > DESIGN)
            return false;
        const double cx = std::clamp(point.x, CORNER_RADIUS, DESIGN - CORNER_RADIUS);
        const double cy = std::clamp(point.y, CORNER_RADIUS, DESIGN - CORNER_RADIUS);
        return std::hypot(point.x - cx, point.y - cy) <= CORNER_RADIUS;
    }

    bool on_stroke(Point point, const std::vector<std::vector<Point>>& meridians)
    {
        if (std::abs(std::hypot(point.x - CENTRE, point.y - CENTRE) - GLOBE_RADIUS) <= HALF_STROKE)
            return true;
        if (distance_to_segment(point, { 14, 32 }, { 50, 32 }) <= HALF_STROKE)
            return true;
        for (const auto& line : meridians) {
            for (size_t index = 1; index < line.size(); ++index) {
                if (distance_to_segment(point, line[index - 1], line[index]) <= HALF_STROKE)
                    return true;
            }
        }
        return false;
    }

    void append_u32(std::string& out, uint32_t value)
    {
        out.push_back(static_cast<char>(value >> 24));
        out.push_back(static_cast<char>(value >> 16));
        out.push_back(static_cast<char>(value >> 8));
        out.push_back(static_cast<char>(value));
    }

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

    void append_chunk(std::string& out, const char* type, const std::string& data)
    {
        append_u32(out, static_cast<uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        append_u32(out,
            static_cast<uint32_t>(crc32(
                0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    }

} // namespace

std::vector<uint8_t> rasterise_globe(int size)
{
    if (size <= 0)
        throw std::invalid_argument("icon size must be positive");
    const auto meridians = meridian_polylines();
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
    const double scale = DESIGN / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int body = 0;
            int white = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    const Point point { (x + (sx + 0.5) / SAMPLES) * scale,
                        (y + (sy + 0.5) / SAMPLES) * scale };
                    if (!inside_rounded_square(point))
                        continue;
                    if (on_stroke(point, meridians))
                        ++white;
                    else
                        ++body;
                }
            }
            const int covered = body + white;
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            if (covered == 0)
                continue;
            // Colour is the mix of what covers the pixel; alpha is how much of it is covered.
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<uint8_t>(
                    std::lround((white * 255.0 + body * BODY[channel]) / covered));
            pixel[3] = static_cast<uint8_t>(std::lround(covered * 255.0 / (SAMPLES * SAMPLES)));
        }
    }
    return pixels;
}

std::string encode_png(const std::vector<uint8_t>& rgba, int size)
{
    if (rgba.size() != static_cast<size_t>(size) * size * 4)
        throw std::invalid_argument("pixel buffer does not match the icon size");
    std::string raw;
    raw.reserve(rgba.size() + size);
    for (int y = 0; y < size; ++y) {
        raw.push_back('\0'); // filter: none
        raw.append(reinterpret_cast<const char*>(&rgba[static_cast<size_t>(y) * size * 4]),
            static_cast<size_t>(size) * 4);
    }
    uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(compressed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
            Z_BEST_COMPRESSION)
        != Z_OK)
        throw std::runtime_error("zlib compression failed");
    compressed.resize(compressed_size);

    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    append_u32(header, static_cast<uint32_t>(size));
    append_u32(header, static_cast<uint32_t>(size));
    header
        += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, adaptive, no interlace
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", "");
    return png;
}

std::string encode_ico(const std::vector<std::pair<int, std::string>>& pngs)
{
    std::string ico;
    append_le16(ico, 0);
    append_le16(ico, 1); // icon
    append_le16(ico, static_cast<uint16_t>(pngs.size()));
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
    for (const auto& entry : pngs)
        ico += entry.second;
    return ico;
}

} // namespace vantress::tools
