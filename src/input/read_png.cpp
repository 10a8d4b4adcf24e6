// PNG over libpng's own reading, without transforms, so the values are the
// stored ones whatever gamma the file declares. The library reports errors
// by a long jump; nothing with a destructor lives in the function that sets
// the jump point.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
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

// Deflate's densest code spends two bits on a match of 258 bytes, so a
// zlib stream yields at most 1032 bytes for each of its bytes.
constexpr std::uint64_t deflate_expansion = 1032;

// Runs step under libpng's jump point: false when libpng reported an error
// on the way. Nothing with a destructor may live in step's frame.
template <class Step>
bool guarded(png_structp png, Step& step) {
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

// A 16-bit grey PNG's rows, as libpng decodes them.
class png_reader final : public field_reader {
   public:
    png_reader(const source& in, png_structp png, png_infop info, png_failure* failure,
               std::size_t width, int passes)
        : field_reader(in.name, static_cast<int>(width), true, 1),
          in_(in),
          png_(png),
          info_(info),
          failure_(failure),
          width_(width),
          passes_(passes),
          interlaced_(passes > 1) {}
    ~png_reader() override {
        png_destroy_read_struct(&png_, &info_, nullptr);
        delete failure_;
    }

    bool read(std::size_t count, float* out) override {
        if (interlaced_ && values_.empty() && !decode_interlaced()) return false;
        if (!interlaced_) row_.resize(2 * width_);
        for (std::size_t y = 0; y < count; ++y, ++next_line_) {
            float* line = out + y * width_;
            if (interlaced_) {
                const std::uint16_t* v = values_.data() + next_line_ * width_;
                for (std::size_t x = 0; x < width_; ++x) line[x] = code_value(v[x]);
                continue;
            }
            png_bytep row = row_.data();
            png_structp png = png_;
            auto step = [png, row] { png_read_row(png, row, nullptr); };
            if (!guarded(png_, step)) return damaged();
            for (std::size_t x = 0; x < width_; ++x)
                line[x] =
                    code_value(static_cast<std::uint16_t>((row[2 * x] << 8) | row[2 * x + 1]));
        }
        return true;
    }

    bool finish() override {
        png_structp png = png_;
        auto step = [png] { png_read_end(png, nullptr); };
        if (!guarded(png_, step)) return damaged();
        return true;
    }

   private:
    static float code_value(std::uint16_t v) {
        return static_cast<float>(static_cast<double>(v) / 65535.0);
    }

    bool damaged() {
        if (failure_->no_memory) return fail(no_memory());
        const std::string text = one_line(failure_->message);
        return fail(
            refuse(in_, "the PNG file cannot be read: " + (text.empty() ? "it is damaged" : text)));
    }

    // An interlaced image comes whole, pass after pass over every row; its
    // codes are held until the last pass has been read.
    bool decode_interlaced() {
        const std::size_t w = width_;
        try {
            values_.resize(w * w);
            row_.resize(2 * w);
        } catch (const std::bad_alloc&) {
            return fail(no_memory());
        }
        png_structp png = png_;
        png_bytep row = row_.data();
        std::uint16_t* values = values_.data();
        const int passes = passes_;
        auto step = [png, row, values, w, passes] {
            for (int pass = 0; pass < passes; ++pass) {
                for (std::size_t y = 0; y < w; ++y) {
                    // Passes after the first build on the row as it was
                    // left; give it back.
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
        };
        if (!guarded(png_, step)) return damaged();
        return true;
    }

    source in_;
    png_structp png_;
    png_infop info_;
    png_failure* failure_;
    std::size_t width_;
    int passes_;
    bool interlaced_;
    std::size_t next_line_ = 0;
    std::vector<png_byte> row_;
    std::vector<std::uint16_t> values_;
};

// What the header said.
struct png_header {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0, passes = 1;
};

}  // namespace

opened_field open_png(const source& in, int max_side) {
    std::unique_ptr<png_failure> failure(new (std::nothrow) png_failure{});
    if (!failure) return refused(no_memory(in, 0));
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure.get(),
                                             hevrit_read_png_error, hevrit_read_png_warning);
    if (!png) return refused(no_memory(in, 0));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return refused(no_memory(in, 0));
    }
    png_header h;
    auto header = [png, info, &h, &in, max_side] {
        png_init_io(png, in.file);
        png_read_info(png, info);
        png_get_IHDR(png, info, &h.width, &h.height, &h.bit_depth, &h.color_type, &h.interlace,
                     nullptr, nullptr);
        const std::uint64_t w = h.width;
        // Each row is a filter byte and two bytes a sample, all deflated.
        const std::uint64_t raw = w * (2 * w + 1);
        if (h.bit_depth == 16 && h.color_type == PNG_COLOR_TYPE_GRAY && h.width == h.height &&
            h.width <= static_cast<png_uint_32>(max_side) && raw <= deflate_expansion * in.length) {
            h.passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
        }
    };
    if (!guarded(png, header)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (failure->no_memory) return refused(no_memory(in, h.width));
        const std::string text = one_line(failure->message);
        return refused(
            refuse(in, "the PNG file cannot be read: " + (text.empty() ? "it is damaged" : text)));
    }
    auto refuse_header = [&](const std::string& why) {
        png_destroy_read_struct(&png, &info, nullptr);
        return refused(refuse(in, why));
    };
    if (h.color_type != PNG_COLOR_TYPE_GRAY)
        return refuse_header(
            "the PNG image is not grey (one channel without alpha); a 16-bit grey PNG is wanted");
    if (h.bit_depth != 16)
        return refuse_header("the PNG image has " + std::to_string(h.bit_depth) +
                             "-bit samples; a 16-bit grey PNG is wanted");
    const std::string shape = check_shape(h.width, h.height, max_side);
    if (!shape.empty()) return refuse_header(shape);
    const std::uint64_t w = h.width;
    if (w * (2 * w + 1) > deflate_expansion * in.length)
        return refuse_header("the PNG header claims a " + std::to_string(h.width) + " x " +
                             std::to_string(h.height) + " image, more than the " +
                             std::to_string(in.length) + " bytes of the file can hold");
    return {std::make_unique<png_reader>(in, png, info, failure.release(), w, h.passes), {}};
}

read_field_result read_png(const source& in, int max_side) {
    return read_all(open_png(in, max_side));
}

}  // namespace hevrit::input
