// The heightfield readers: PGM by hand, PNG over libpng, TIFF over libtiff,
// each checking what it is given before it allocates.
#include "input/read_field.h"

#include <png.h>
#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "input/geo_tags.h"

namespace hevrit {

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

read_field_result refuse(const std::string& path, const std::string& why) {
    read_field_result r;
    r.message = "-from: " + path + ": " + why + "\n";
    return r;
}

// Checks the dimensions every format shares; empty when they are fine.
std::string check_shape(std::uint64_t width, std::uint64_t height, int max_side) {
    if (width == 0 || height == 0) return "the image is empty";
    if (width != height)
        return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
               "; a heightfield must be square";
    if (width > static_cast<std::uint64_t>(max_side))
        return "the side " + std::to_string(width) + " is larger than " + std::to_string(max_side) +
               ", the largest that can be read";
    return {};
}

// PGM: "P2" (decimal text) or "P5" (binary, one byte per value up to a
// maximum of 255, else two, high byte first), with '#' comments in the header.

int skip_space_and_comments(std::FILE* f) {
    int c = std::fgetc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            c = std::fgetc(f);
        if (c != '#') return c;
        while (c != '\n' && c != EOF) c = std::fgetc(f);
    }
}

// A decimal number of the header or of "P2" data; false when there is none
// or it passes limit.
bool read_decimal(std::FILE* f, std::uint64_t limit, std::uint64_t& out) {
    int c = skip_space_and_comments(f);
    if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > limit) return false;
        c = std::fgetc(f);
    }
    // The character after a number is white space (or the end); put back
    // anything else so it is seen as an error by the next read.
    if (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
        std::ungetc(c, f);
    out = v;
    return true;
}

read_field_result read_pgm(const std::string& path, std::FILE* f, bool binary, int max_side) {
    std::uint64_t width = 0, height = 0, maxval = 0;
    const std::uint64_t big = std::uint64_t{1} << 40;
    if (!read_decimal(f, big, width) || !read_decimal(f, big, height) ||
        !read_decimal(f, 65535, maxval) || maxval == 0)
        return refuse(path, "the PGM header is not valid (width, height, maximum 1..65535)");
    const std::string shape = check_shape(width, height, max_side);
    if (!shape.empty()) return refuse(path, shape);
    read_field_result r;
    r.side = static_cast<int>(width);
    const std::size_t count = static_cast<std::size_t>(width * height);
    r.heights.resize(count);
    const double scale = 1.0 / static_cast<double>(maxval);
    if (binary) {
        const std::size_t bytes = maxval < 256 ? 1 : 2;
        std::vector<unsigned char> line(static_cast<std::size_t>(width) * bytes);
        for (std::size_t y = 0; y < height; ++y) {
            if (std::fread(line.data(), 1, line.size(), f) != line.size())
                return refuse(path, "the PGM data ends early");
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint64_t v =
                    bytes == 1 ? line[x] : (std::uint64_t{line[2 * x]} << 8) | line[2 * x + 1];
                if (v > maxval) return refuse(path, "a PGM value passes the maximum");
                r.heights[y * width + x] = static_cast<float>(static_cast<double>(v) * scale);
            }
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            std::uint64_t v = 0;
            if (!read_decimal(f, maxval, v))
                return refuse(path, "the PGM data ends early or holds a value past the maximum");
            r.heights[k] = static_cast<float>(static_cast<double>(v) * scale);
        }
    }
    r.ok = true;
    return r;
}

// PNG over libpng's own reading, without transforms, so the values are the
// stored ones whatever gamma the file declares. The library reports errors
// by a long jump; nothing with a destructor lives in the function that sets
// the jump point.

struct png_failure {
    char message[200];
};

extern "C" void hevrit_read_png_error(png_structp png, png_const_charp text) {
    auto* record = static_cast<png_failure*>(png_get_error_ptr(png));
    std::snprintf(record->message, sizeof record->message, "%s", text);
    png_longjmp(png, 1);
}

extern "C" void hevrit_read_png_warning(png_structp, png_const_charp) {}

// What read_png_rows found; a side of 0 with the message set on failure.
struct png_outcome {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    bool read = false;
};

// Reads the header into out and, when the image is a square 16-bit grey one
// no larger than max_side, the values into rows (allocated by the caller
// through grow, which returns false when there is no memory).
bool read_png_file(std::FILE* f, png_failure& failure, png_outcome& out, int max_side,
                   std::uint16_t* (*grow)(void*, std::size_t), void* grow_arg) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, hevrit_read_png_error,
                                             hevrit_read_png_warning);
    if (!png) {
        std::snprintf(failure.message, sizeof failure.message, "no memory for libpng");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytep volatile row = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.color_type, &interlace,
                 nullptr, nullptr);
    if (out.bit_depth == 16 && out.color_type == PNG_COLOR_TYPE_GRAY && out.width == out.height &&
        out.width <= static_cast<png_uint_32>(max_side)) {
        const std::size_t w = out.width;
        std::uint16_t* values = grow(grow_arg, w * w);
        row = static_cast<png_bytep>(std::malloc(2 * w));
        if (values == nullptr || row == nullptr) png_error(png, "no memory for the image");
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

read_field_result read_png(const std::string& path, std::FILE* f, int max_side) {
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
    if (!read_png_file(f, failure, out, max_side, grow, &values))
        return refuse(path, std::string("the PNG file cannot be read: ") + failure.message);
    if (out.color_type != PNG_COLOR_TYPE_GRAY)
        return refuse(
            path,
            "the PNG image is not grey (one channel without alpha); a 16-bit grey PNG is wanted");
    if (out.bit_depth != 16)
        return refuse(path, "the PNG image has " + std::to_string(out.bit_depth) +
                                "-bit samples; a 16-bit grey PNG is wanted");
    const std::string shape = check_shape(out.width, out.height, max_side);
    if (!shape.empty()) return refuse(path, shape);
    read_field_result r;
    r.side = static_cast<int>(out.width);
    r.heights.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        r.heights[k] = static_cast<float>(static_cast<double>(values[k]) / 65535.0);
    r.ok = true;
    return r;
}

// TIFF over libtiff, strips or tiles, one channel of 32-bit floats.

extern "C" int hevrit_read_tiff_error(TIFF*, void* user, const char* module, const char* format,
                                      va_list args) {
    auto* record = static_cast<std::string*>(user);
    if (!record->empty()) return 1;
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    *record = module ? std::string(module) + ": " + text : std::string(text);
    return 1;
}

extern "C" int hevrit_read_tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct tiff_closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

read_field_result read_tiff(const std::string& path, int max_side) {
    std::string error;
    register_geo_tags();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return refuse(path, "no memory for libtiff");
    TIFFOpenOptionsSetErrorHandlerExtR(options, hevrit_read_tiff_error, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, hevrit_read_tiff_warning, nullptr);
    std::unique_ptr<TIFF, tiff_closer> tif(TIFFOpenExt(path.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    if (!tif) return refuse(path, "the TIFF file cannot be read: " + error);
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (samples != 1 || bits != 32 || format != SAMPLEFORMAT_IEEEFP)
        return refuse(path, "the TIFF image holds " + std::to_string(samples) + " channel(s) of " +
                                std::to_string(bits) +
                                "-bit samples, not floats; one channel of 32-bit floats is wanted");
    const std::string shape = check_shape(width, height, max_side);
    if (!shape.empty()) return refuse(path, shape);
    read_field_result r;
    r.side = static_cast<int>(width);
    const std::size_t w = width;
    r.heights.resize(w * w);
    if (TIFFIsTiled(tif.get())) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th);
        const tmsize_t tile_bytes = TIFFTileSize(tif.get());
        if (tw == 0 || th == 0 || tile_bytes < static_cast<tmsize_t>(std::size_t{tw} * th * 4))
            return refuse(path, "the TIFF tiles are not valid");
        std::vector<float> tile(std::size_t{tw} * th);
        for (std::uint32_t y0 = 0; y0 < height; y0 += th)
            for (std::uint32_t x0 = 0; x0 < width; x0 += tw) {
                if (TIFFReadTile(tif.get(), tile.data(), x0, y0, 0, 0) < 0)
                    return refuse(path, "the TIFF data cannot be read: " + error);
                for (std::uint32_t y = y0; y < y0 + th && y < height; ++y)
                    for (std::uint32_t x = x0; x < x0 + tw && x < width; ++x)
                        r.heights[std::size_t{y} * w + x] =
                            tile[std::size_t{y - y0} * tw + (x - x0)];
            }
    } else {
        if (TIFFScanlineSize(tif.get()) != static_cast<tmsize_t>(w * 4))
            return refuse(path, "the TIFF lines are not valid");
        for (std::uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tif.get(), r.heights.data() + std::size_t{y} * w, y, 0) < 0)
                return refuse(path, "the TIFF data cannot be read: " + error);
    }
    for (float v : r.heights)
        if (!std::isfinite(v))
            return refuse(path, "the TIFF image holds a value that is not a finite number");
    r.geo = read_geo_tags(tif.get());
    r.ok = true;
    return r;
}

}  // namespace

read_field_result read_field(const std::string& path, int max_side) {
    file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f) return refuse(path, std::string("cannot open the file: ") + std::strerror(errno));
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, f.get());
    if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) {
        std::rewind(f.get());
        return read_png(path, f.get(), max_side);
    }
    if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
                      magic[3] == 0) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                      (magic[3] == 42 || magic[3] == 43)))) {
        f.reset();
        return read_tiff(path, max_side);
    }
    if (got >= 3 && magic[0] == 'P' && (magic[1] == '2' || magic[1] == '5')) {
        const bool binary = magic[1] == '5';
        std::rewind(f.get());
        std::fgetc(f.get());
        std::fgetc(f.get());
        return read_pgm(path, f.get(), binary, max_side);
    }
    return refuse(path, "not a 16-bit grey PNG, a PGM or a 32-bit float TIFF file");
}

}  // namespace hevrit
