// PNG over libpng's own reading, without transforms, so the values are the
// stored ones whatever gamma the file declares. The library reports errors
// by a long jump; nothing with a destructor lives in the function that sets
// the jump point.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "input/readers.h"

namespace hevrit::input {

namespace {

struct png_failure {
    char message[200];
    bool no_memory;
};

extern "C" void hevrit_read_png_error(png_structp png, png_const_charp text) {
    auto* record = static_cast<png_failure*>(png_get_error_ptr(png));
    std::snprintf(record->message, sizeof record->message, "%s", text);
    png_longjmp(png, 1);
}

extern "C" void hevrit_read_png_warning(png_structp, png_const_charp) {}

// What read_png_file found.
struct png_outcome {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    bool read = false;   // the values are in
    bool sized = false;  // the image passed the checks before the allocation
};

// Deflate's densest code spends two bits on a match of 258 bytes, so a
// zlib stream yields at most 1032 bytes for each of its bytes.
constexpr std::uint64_t deflate_expansion = 1032;

// Reads the header into out and, when the image is a square 16-bit grey one
// no larger than max_side whose rows the length of the file can hold, the
// values into rows (allocated by the caller through grow, which returns
// false when there is no memory).
bool read_png_file(std::FILE* f, std::uint64_t length, png_failure& failure, png_outcome& out,
                   int max_side, std::uint16_t* (*grow)(void*, std::size_t), void* grow_arg) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, hevrit_read_png_error,
                                             hevrit_read_png_warning);
    if (!png) {
        failure.no_memory = true;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytep volatile row = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(row);
        if (!info) failure.no_memory = true;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.color_type, &interlace,
                 nullptr, nullptr);
    const std::uint64_t w = out.width;
    // Each row is a filter byte and two bytes a sample, all deflated.
    const std::uint64_t raw = w * (2 * w + 1);
    if (out.bit_depth == 16 && out.color_type == PNG_COLOR_TYPE_GRAY && out.width == out.height &&
        out.width <= static_cast<png_uint_32>(max_side) && raw <= deflate_expansion * length) {
        out.sized = true;
        std::uint16_t* values = grow(grow_arg, w * w);
        if (values == nullptr) {
            failure.no_memory = true;
            png_error(png, "no memory for the image");
        }
        row = static_cast<png_bytep>(std::malloc(2 * w));
        if (row == nullptr) {
            failure.no_memory = true;
            png_error(png, "no memory for the image");
        }
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        for (int pass = 0; pass < passes; ++pass) {
            for (std::size_t y = 0; y < w; ++y) {
                // Interlaced passes after the first build on the row as it
                // was left; give it back.
                if (pass > 0)
                    for (std::size_t x = 0; x < w; ++x) {
                        row[2 * x] = static_cast<png_byte>(values[y * w + x] >> 8);
                        row[2 * x + 1] = static_cast<png_byte>(values[y * w + x] & 0xFF);
                    }
                png_read_row(png, row, nullptr);
                for (std::size_t x = 0; x < w; ++x)
                    values[y * w + x] =
                        static_cast<std::uint16_t>((row[2 * x] << 8) | row[2 * x + 1]);
            }
        }
        png_read_end(png, nullptr);
        out.read = true;
    }
    std::free(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

read_field_result read_png(const source& in, int max_side) {
    png_failure failure{};
    png_outcome out;
    std::vector<std::uint16_t> values;
    auto grow = [](void* arg, std::size_t count) -> std::uint16_t* {
        auto* v = static_cast<std::vector<std::uint16_t>*>(arg);
        try {
            v->resize(count);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return v->data();
    };
    if (!read_png_file(in.file, in.length, failure, out, max_side, grow, &values)) {
        if (failure.no_memory) return no_memory(in, out.width);
        const std::string text = one_line(failure.message);
        return refuse(in,
                      "the PNG file cannot be read: " + (text.empty() ? "it is damaged" : text));
    }
    if (out.color_type != PNG_COLOR_TYPE_GRAY)
        return refuse(
            in,
            "the PNG image is not grey (one channel without alpha); a 16-bit grey PNG is wanted");
    if (out.bit_depth != 16)
        return refuse(in, "the PNG image has " + std::to_string(out.bit_depth) +
                              "-bit samples; a 16-bit grey PNG is wanted");
    const std::string shape = check_shape(out.width, out.height, max_side);
    if (!shape.empty()) return refuse(in, shape);
    if (!out.sized)
        return refuse(in, "the PNG header claims a " + std::to_string(out.width) + " x " +
                              std::to_string(out.height) + " image, more than the " +
                              std::to_string(in.length) + " bytes of the file can hold");
    read_field_result r;
    try {
        r.heights.resize(values.size());
    } catch (const std::bad_alloc&) {
        return no_memory(in, out.width);
    }
    r.side = static_cast<int>(out.width);
    for (std::size_t k = 0; k < values.size(); ++k)
        r.heights[k] = static_cast<float>(static_cast<double>(values[k]) / 65535.0);
    r.ok = true;
    return r;
}

}  // namespace hevrit::input
