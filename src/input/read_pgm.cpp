// PGM by hand: "P2" (decimal text) or "P5" (binary, one byte per value up
// to a maximum of 255, else two, high byte first), with '#' comments in the
// header, read as netpbm reads it.
#include <cstdint>
#include <new>
#include <vector>

#include "input/readers.h"

namespace hevrit::input {

namespace {

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next character, a comment (from '#' to the end of its line) read as
// the one character '\n' that ends it, as netpbm reads a header.
int next_char(std::FILE* f) {
    int c = std::fgetc(f);
    if (c == '#') {
        while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(f);
        if (c != EOF) c = '\n';
    }
    return c;
}

// A decimal number of the header or of "P2" data after white space and
// comments, and the one character that ends it, which it consumes whatever
// it is (a comment counting as one), as netpbm does; false when there is no
// number or it passes limit.
bool read_decimal(std::FILE* f, std::uint64_t limit, std::uint64_t& out) {
    int c = next_char(f);
    while (is_space(c)) c = next_char(f);
    if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > limit) return false;
        c = next_char(f);
    }
    out = v;
    return true;
}

}  // namespace

read_field_result read_pgm(const source& in, bool binary, int max_side) {
    std::FILE* const f = in.file;
    std::uint64_t width = 0, height = 0, maxval = 0;
    const std::uint64_t big = std::uint64_t{1} << 40;
    // Between the maximum and a binary raster stands exactly one character,
    // usually a newline; a comment there counts as that one.
    if (!read_decimal(f, big, width) || !read_decimal(f, big, height) ||
        !read_decimal(f, 65535, maxval) || maxval == 0)
        return refuse(in, "the PGM header is not valid (width, height, maximum 1..65535)");
    const std::string shape = check_shape(width, height, max_side);
    if (!shape.empty()) return refuse(in, shape);
    const std::uint64_t count = width * height;
    const std::uint64_t bytes = maxval < 256 ? 1 : 2;
    // What the header claims must fit in the rest of the file before any of
    // it is allocated: two bytes per binary value, or at least a digit and a
    // separator per text value.
    const long at = std::ftell(f);
    const std::uint64_t rest = at < 0 || static_cast<std::uint64_t>(at) > in.length
                                   ? 0
                                   : in.length - static_cast<std::uint64_t>(at);
    const std::uint64_t least = binary ? count * bytes : 2 * count - 1;
    if (least > rest)
        return refuse(in, "the PGM header claims " + std::to_string(width) + " x " +
                              std::to_string(height) + " values, more than the " +
                              std::to_string(rest) + " bytes after it can hold");
    read_field_result r;
    try {
        r.heights.resize(count);
    } catch (const std::bad_alloc&) {
        return no_memory(in, width);
    }
    r.side = static_cast<int>(width);
    const double scale = 1.0 / static_cast<double>(maxval);
    if (binary) {
        std::vector<unsigned char> line(width * bytes);
        for (std::uint64_t y = 0; y < height; ++y) {
            if (std::fread(line.data(), 1, line.size(), f) != line.size())
                return refuse(in, "the PGM data ends early");
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint64_t v =
                    bytes == 1 ? line[x] : (std::uint64_t{line[2 * x]} << 8) | line[2 * x + 1];
                if (v > maxval) return refuse(in, "a PGM value passes the maximum");
                r.heights[y * width + x] = static_cast<float>(static_cast<double>(v) * scale);
            }
        }
    } else {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::uint64_t v = 0;
            if (!read_decimal(f, maxval, v))
                return refuse(in, "the PGM data ends early or holds a value past the maximum");
            r.heights[k] = static_cast<float>(static_cast<double>(v) * scale);
        }
    }
    r.ok = true;
    return r;
}

}  // namespace hevrit::input
