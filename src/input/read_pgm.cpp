// PGM by hand: "P2" (decimal text) or "P5" (binary, one byte per value up
// to a maximum of 255, else two, high byte first), with '#' comments in the
// header, read as netpbm reads it.
#include <cstdint>
#include <memory>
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

// The values of a PGM after its header, a line at a time.
class pgm_reader final : public field_reader {
   public:
    pgm_reader(const source& in, bool binary, std::uint64_t width, std::uint64_t maxval)
        : field_reader(in.name, static_cast<int>(width), true, 1),
          in_(in),
          binary_(binary),
          width_(width),
          maxval_(maxval),
          bytes_(maxval < 256 ? 1 : 2),
          scale_(1.0 / static_cast<double>(maxval)) {}

    bool read(std::size_t count, float* out) override {
        std::FILE* const f = in_.file;
        if (binary_) {
            line_.resize(width_ * bytes_);
            for (std::size_t y = 0; y < count; ++y) {
                if (std::fread(line_.data(), 1, line_.size(), f) != line_.size())
                    return fail(refuse(in_, "the PGM data ends early"));
                float* row = out + y * width_;
                for (std::uint64_t x = 0; x < width_; ++x) {
                    const std::uint64_t v =
                        bytes_ == 1 ? line_[x]
                                    : (std::uint64_t{line_[2 * x]} << 8) | line_[2 * x + 1];
                    if (v > maxval_) return fail(refuse(in_, "a PGM value passes the maximum"));
                    row[x] = static_cast<float>(static_cast<double>(v) * scale_);
                }
            }
            return true;
        }
        for (std::size_t k = 0; k < count * width_; ++k) {
            std::uint64_t v = 0;
            if (!read_decimal(f, maxval_, v))
                return fail(
                    refuse(in_, "the PGM data ends early or holds a value past the maximum"));
            out[k] = static_cast<float>(static_cast<double>(v) * scale_);
        }
        return true;
    }

    // What follows the values is not read.
    bool finish() override { return true; }

   private:
    source in_;
    bool binary_;
    std::uint64_t width_;
    std::uint64_t maxval_;
    std::uint64_t bytes_;
    double scale_;
    std::vector<unsigned char> line_;
};

}  // namespace

opened_field open_pgm(const source& in, bool binary, int max_side) {
    std::FILE* const f = in.file;
    std::uint64_t width = 0, height = 0, maxval = 0;
    const std::uint64_t big = std::uint64_t{1} << 40;
    // Between the maximum and a binary raster stands exactly one character,
    // usually a newline; a comment there counts as that one.
    if (!read_decimal(f, big, width) || !read_decimal(f, big, height) ||
        !read_decimal(f, 65535, maxval) || maxval == 0)
        return refused(refuse(in, "the PGM header is not valid (width, height, maximum 1..65535)"));
    const std::string shape = check_shape(width, height, max_side);
    if (!shape.empty()) return refused(refuse(in, shape));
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
        return refused(refuse(in, "the PGM header claims " + std::to_string(width) + " x " +
                                      std::to_string(height) + " values, more than the " +
                                      std::to_string(rest) + " bytes after it can hold"));
    return {std::make_unique<pgm_reader>(in, binary, width, maxval), {}};
}

read_field_result read_pgm(const source& in, bool binary, int max_side) {
    return read_all(open_pgm(in, binary, max_side));
}

}  // namespace hevrit::input
