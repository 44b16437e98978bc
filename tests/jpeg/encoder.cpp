/*
 * Compresses raw samples to JPEG in memory and computes a synthetic picture to feed in. Samples go
 * row by row into libjpeg, whose settings are applied in a fixed order: input format, defaults,
 * stored colour space, quality, then the scan layout, which depends on the final component count.
 * The picture's noise starts from a fixed seed, so repeated runs compress the same input.
 */
#include "tests/jpeg/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace jpeg::testing {

namespace {

// `count` scans: the interleaved DC first, then per component AC bands at
// point transform 1 (bands of one coefficient, the last taking the rest),
// then, if more scans are asked for, refinement scans of those bands.
std::vector<jpeg_scan_info> ScanScript(int components, int count) {
    std::vector<jpeg_scan_info> script;
    jpeg_scan_info dc{};
    dc.comps_in_scan = components;
    for (int c = 0; c < components; ++c) dc.component_index[c] = c;
    dc.Ss = dc.Se = 0;
    script.push_back(dc);
    // The remainder goes to the first components: 12 scans over 3 components leave 11 after the
    // DC, shared as 4, 4 and 3.
    const int perComponent = (count - 1) / components, extra = (count - 1) % components;
    for (int c = 0; c < components; ++c) {
        const int scans = perComponent + (c < extra ? 1 : 0);
        // With 4 scans a component gets 2 bands, 1-1 and 2-63, then 2 refinements of the same
        // bands. There are 63 AC coefficients, so 126 scans make 63 single bands and 63
        // refinements.
        const int bands = std::min(63, (scans + 1) / 2), refinements = scans - bands;
        for (int pass = 0; pass < 2; ++pass) {
            const int used = pass == 0 ? bands : refinements;
            for (int b = 0; b < used; ++b) {
                jpeg_scan_info ac{};
                // Progressive JPEG allows several components in DC scans only.
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = 1 + b;
                ac.Se = b + 1 == bands ? 63 : 1 + b;
                ac.Ah = pass;
                ac.Al = pass == 0 ? 1 : 0;
                script.push_back(ac);
            }
        }
    }
    return script;
}

}  // namespace

std::vector<std::uint8_t> Encode(const Samples& samples, const EncodeOptions& options) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = static_cast<JDIMENSION>(samples.width);
    cinfo.image_height = static_cast<JDIMENSION>(samples.height);
    cinfo.input_components = samples.Components();
    cinfo.in_color_space = samples.space;
    jpeg_set_defaults(&cinfo);
    if (options.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, options.stored);
    // Setting the colour space resets this flag, so the option comes after it; the && can turn the
    // marker off but never on.
    cinfo.write_Adobe_marker = cinfo.write_Adobe_marker && options.adobeMarker;
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    // libjpeg keeps only a pointer to these scans, so the vector has to outlive
    // jpeg_finish_compress.
    std::vector<jpeg_scan_info> script;
    if (options.scans > 0) {
        script = ScanScript(cinfo.num_components, options.scans);
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    } else if (options.progressive) {
        jpeg_simple_progression(&cinfo);
    }

    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(samples.width) * samples.Components();
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPROW>(samples.data.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    // The buffer comes from malloc, not from cinfo's pools, so it survives the destroy call and
    // has to be freed by hand.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Samples PhotoLike(int width, int height) {
    Samples samples{width, height, JCS_RGB, {}};
    samples.data.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t noise = 12345;
    std::uint8_t* out = samples.data.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double wave = std::sin(6.0 * u + 4.0 * v) * 40.0;
            const double base[3] = {60 + 140 * u + wave, 90 + 100 * v - wave, 200 - 120 * u * v + wave / 2};
            for (double channel : base) {
                noise = noise * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the grain runs from -8 to 7.
                const int grain = static_cast<int>(noise >> 28) - 8;
                *out++ = static_cast<std::uint8_t>(std::clamp(static_cast<int>(channel) + grain, 0, 255));
            }
        }
    return samples;
}

}  // namespace jpeg::testing
