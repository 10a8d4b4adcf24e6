// What every fuzz target does with an input: hand the bytes to one reader
// as the stream of a file of that length, and hold the result to the
// reader's promises. A broken promise aborts, which the fuzzer reports like
// a crash.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/readers.h"

namespace hevrit::fuzz {

// The widest side the program reads.
constexpr int widest = 65536;

inline void promise(bool kept, const char* what, const std::string& message) {
    if (kept) return;
    std::fprintf(stderr, "broken promise: %s\nmessage: %s\n", what, message.c_str());
    std::abort();
}

// Runs reader over data[skip..size) with the stream at offset skip.
template <typename Reader>
void read_bytes(const std::uint8_t* data, std::size_t size, std::size_t skip, Reader reader) {
    if (size <= skip) return;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f) return;
    if (std::fseek(f, static_cast<long>(skip), SEEK_SET) != 0) {
        std::fclose(f);
        return;
    }
    const input::source in{f, size, "input"};
    const read_field_result r = reader(in);
    std::fclose(f);
    if (r.ok) {
        promise(r.side > 0 && r.side <= widest, "the side lies in 1..widest", r.message);
        promise(r.heights.size() == std::size_t(r.side) * std::size_t(r.side),
                "side x side heights", r.message);
        for (float h : r.heights) promise(std::isfinite(h), "every height is finite", r.message);
        promise(r.message.empty(), "no message with a field", r.message);
    } else {
        const std::string prefix = "-from: input: ";
        promise(r.message.rfind(prefix, 0) == 0, "the message names the file", r.message);
        promise(r.message.size() > prefix.size() + 8 && r.message.back() == '\n',
                "the message gives a reason on one line", r.message);
        promise(r.message.find('\n') == r.message.size() - 1, "one line", r.message);
        promise(r.message.compare(r.message.size() - 3, 3, ": \n") != 0,
                "the reason does not end at a colon", r.message);
    }
}

}  // namespace hevrit::fuzz
