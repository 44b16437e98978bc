// fuzz_<format>: libFuzzer's entry for one picture format, named at build
// time (TORVINKA_FUZZ_FORMAT). Run it on its seed corpus:
//   build-fuzz/tests/fuzz/fuzz_wmf -timeout=5 tests/fuzz/corpus/wmf

#include <cstddef>
#include <cstdint>

#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzz::ReadPicture(TORVINKA_FUZZ_FORMAT, data, size);
    return 0;
}
