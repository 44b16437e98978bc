// jpeg::DecodeFile against bare libjpeg decoding the same file at full size,
// and reduced to cover the photo box (261 × 181 device pixels) against bare
// libjpeg at the same 1/N, on photo-like files made at start. The decoder may
// cost at most 1.15× of libjpeg alone; the ratio of each pair is printed after
// the runs. The
// machine's noise shows less with --benchmark_repetitions=6
// --benchmark_enable_random_interleaving=true.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "jpeg/decoder.h"
#include "tests/jpeg/encoder.h"

namespace {

constexpr double kBudget = 1.15;

struct Photo {
    std::string name;
    int width, height;
    bool progressive;
    std::string path;
};

constexpr int kBoxWidth = 261, kBoxHeight = 181;

// What any program would do with libjpeg alone: RGB rows into one row buffer,
// at full size (denominator 1) or at 1/denominator.
void Libjpeg(benchmark::State& state, const Photo& photo, unsigned denominator) {
    for (auto _ : state) {
        FILE* file = std::fopen(photo.path.c_str(), "rb");
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        cinfo.scale_num = 1;
        cinfo.scale_denom = denominator;
        jpeg_start_decompress(&cinfo);
        std::vector<JSAMPLE> row(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
        benchmark::DoNotOptimize(row.data());
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
    }
}

// The decoder into a buffer allocated once, as the photo box reuses its
// picture; at full size, or reduced to cover the box.
void DecodeFile(benchmark::State& state, const Photo& photo, bool reduced) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(photo.width) * photo.height * 4);
    const jpeg::Allocate reuse = [&](int width, int, std::ptrdiff_t& stride) {
        stride = 4 * static_cast<std::ptrdiff_t>(width);
        return pixels.data();
    };
    jpeg::DecodeOptions options;
    if (reduced) {
        options.coverWidth = kBoxWidth;
        options.coverHeight = kBoxHeight;
    }
    for (auto _ : state) {
        jpeg::DecodeFile(photo.path, reuse, options);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The 1/N the decoder picks for the box, as libjpeg rounds the sides up.
unsigned BoxDenominator(const Photo& photo) {
    for (unsigned d : {8u, 4u, 2u})
        if ((photo.width + int(d) - 1) / int(d) >= kBoxWidth && (photo.height + int(d) - 1) / int(d) >= kBoxHeight)
            return d;
    return 1;
}

// The console output, keeping each run's mean real time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal: the --benchmark_color flag reaches only the
    // library's own reporter.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                auto& [sum, count] = times_[run.benchmark_name()];
                sum += run.GetAdjustedRealTime();
                ++count;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double Mean(const std::string& name) const {
        const auto found = times_.find(name);
        return found == times_.end() ? 0 : found->second.first / found->second.second;
    }

private:
    std::map<std::string, std::pair<double, int>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const auto folder = std::filesystem::temp_directory_path() / ("jpeg_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<Photo> photos = {
        {"baseline_0.3MP", 640, 480, false, {}},
        {"baseline_2MP", 1632, 1224, false, {}},
        {"baseline_12MP", 4000, 3000, false, {}},
        {"progressive_2MP", 1632, 1224, true, {}},
    };
    for (Photo& photo : photos) {
        jpeg::testing::EncodeOptions options;
        options.quality = 90;
        options.progressive = photo.progressive;
        photo.path = (folder / (photo.name + ".jpg")).string();
        jpeg::testing::WriteFile(photo.path, jpeg::testing::Encode(jpeg::testing::PhotoLike(photo.width, photo.height), options));
        benchmark::RegisterBenchmark(("libjpeg/" + photo.name).c_str(), Libjpeg, photo, 1u)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeFile/" + photo.name).c_str(), DecodeFile, photo, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libjpeg_box/" + photo.name).c_str(), Libjpeg, photo, BoxDenominator(photo))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeFile_box/" + photo.name).c_str(), DecodeFile, photo, true)
            ->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char* suffix : {"", "_box"}) {
        std::printf("\nDecodeFile%s / libjpeg%s (real time, budget %.2f×):\n", suffix, suffix, kBudget);
        for (const Photo& photo : photos) {
            const double bare = reporter.Mean(std::string("libjpeg") + suffix + "/" + photo.name);
            const double ours = reporter.Mean(std::string("DecodeFile") + suffix + "/" + photo.name);
            if (bare > 0 && ours > 0)
                std::printf("  %-16s %.3f×%s\n", photo.name.c_str(), ours / bare, ours / bare > kBudget ? "  OVER" : "");
        }
    }
    std::printf("\nDecodeFile_box / libjpeg at full size (real time):\n");
    for (const Photo& photo : photos) {
        const double bare = reporter.Mean("libjpeg/" + photo.name);
        const double ours = reporter.Mean("DecodeFile_box/" + photo.name);
        if (bare > 0 && ours > 0) std::printf("  %-16s %.3f×\n", photo.name.c_str(), ours / bare);
    }
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
