// Fuzzes the PGM reader of -from: the first byte after "P" chooses the
// binary ('5') or the text form, as the magic number does in a file.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != 'P' || (data[1] != '2' && data[1] != '5')) return 0;
    const bool binary = data[1] == '5';
    hevrit::fuzz::read_bytes(data, size, 2, [binary](const hevrit::input::source& in) {
        return hevrit::input::read_pgm(in, binary, hevrit::fuzz::widest);
    });
    return 0;
}
