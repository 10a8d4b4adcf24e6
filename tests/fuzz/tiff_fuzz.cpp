// Fuzzes the TIFF reader of -from.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hevrit::fuzz::read_bytes(data, size, 0, [](const hevrit::input::source& in) {
        return hevrit::input::read_tiff(in, hevrit::fuzz::widest);
    });
    return 0;
}
