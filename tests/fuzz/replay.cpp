// picture_corpus_replay CORPUS: reads every file of CORPUS/<format>/ through
// the fuzzers' entry (picture_fuzz.h), as the suite's short replay of the
// seed corpus: no libFuzzer needed. Fails when a format has no seeds, or
// none that reads: the sound seeds of each format must read.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_fuzz.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_corpus_replay CORPUS\n");
        return 2;
    }
    namespace fs = std::filesystem;
    int status = 0;
    for (std::string_view format : fuzz::kFormats) {
        const fs::path folder = fs::path(argv[1]) / std::string(format);
        std::vector<fs::path> seeds;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file()) seeds.push_back(entry.path());
        std::sort(seeds.begin(), seeds.end());
        std::size_t read = 0;
        for (const fs::path& seed : seeds) {
            std::ifstream in(seed, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::fprintf(stderr, "%s\n", seed.c_str());
            read += fuzz::ReadPicture(format, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
        std::printf("%.*s: %zu seeds, %zu read\n", static_cast<int>(format.size()), format.data(), seeds.size(), read);
        if (read == 0) status = 1;
    }
    return status;
}
