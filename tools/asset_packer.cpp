// asset_packer INPUT_DIR OUTPUT.cpp — packs the interface build into the asset table source.
#include "AssetPack.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

// Exits with 2 for wrong arguments, 1 for a failure while packing or writing, and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: asset_packer INPUT_DIR OUTPUT.cpp\n";
        return 2;
    }
    try {
        const auto files = vantress::tools::pack_directory(argv[1]);
        // An empty directory counts as a failure, so the build stops instead of producing a table
        // with no assets.
        if (files.empty())
            throw std::runtime_error(
                std::string(argv[1]) + " holds no files: build the interface first");
        const std::filesystem::path output(argv[2]);
        // Writing beside the target and renaming at the end means a failed write leaves the
        // previous output untouched.
        const auto temporary = output.string() + ".tmp";
        {
            // The inner scope closes the stream before the rename. A failed open also surfaces at
            // the flush check, as the stream stays in a failed state.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << vantress::tools::table_source(files);
            if (!out.flush())
                throw std::runtime_error("cannot write " + temporary);
        }
        std::filesystem::rename(temporary, output);
        size_t original = 0;
        size_t compressed = 0;
        for (const auto& file : files) {
            original += file.original_size;
            compressed += file.compressed.size();
        }
        std::cout << "packed " << files.size() << " assets, " << original << " -> " << compressed
                  << " bytes\n";
    } catch (const std::exception& error) {
        std::cerr << "asset_packer: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
