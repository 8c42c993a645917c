/*
 * Finds packed assets by path and unpacks brotli data. The lookup is a binary search over a table
 * whose order the caller must provide. Decompression takes one of two paths, depending on whether
 * the unpacked size is known beforehand.
 */
#include "AssetTable.h"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace vantress {

// The entries must already be sorted by path, because find bisects them and nothing here sorts or
// checks them.
AssetTable::AssetTable(std::span<const Asset> entries)
    : m_entries(entries)
{
}

const Asset* AssetTable::find(std::string_view path) const
{
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), path,
        [](const Asset& asset, std::string_view wanted) { return asset.path < wanted; });
    // lower_bound gives the first path not less than the wanted one, so a missing "b" between "a"
    // and "c" lands on "c" and needs this equality test.
    if (found == m_entries.end() || found->path != path)
        return nullptr;
    return &*found;
}

Result<std::string> brotli_decompress(std::string_view compressed, size_t expected_size)
{
    // A size of zero means unknown and selects the streaming path below.
    if (expected_size > 0) {
        std::string output(expected_size, '\0');
        size_t decoded = expected_size;
        const auto status = BrotliDecoderDecompress(compressed.size(),
            reinterpret_cast<const uint8_t*>(compressed.data()), &decoded,
            reinterpret_cast<uint8_t*>(output.data()));
        // The decoder lowers `decoded` to the bytes it really wrote, so data shorter than recorded
        // fails too.
        if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != expected_size)
            return Result<std::string>::failure("corrupt brotli data or wrong recorded size");
        return Result<std::string>::success(std::move(output));
    }

    using DecoderPointer
        = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
    DecoderPointer decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return Result<std::string>::failure("cannot create a brotli decoder");

    std::string output;
    size_t available_in = compressed.size();
    auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    uint8_t buffer[64 * 1024];
    while (true) {
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        const auto status = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        output.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS)
            return Result<std::string>::success(std::move(output));
        // The buffer was full and has been appended; the next round reuses it from the start.
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return Result<std::string>::failure("truncated brotli data");
        return Result<std::string>::failure(std::string("corrupt brotli data: ")
            + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

} // namespace vantress
