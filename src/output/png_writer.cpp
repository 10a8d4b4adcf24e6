// The PNG writer over libpng. The library reports its errors with its
// default routines ("libpng error: ..." on standard error) and returns by
// long jump to the point set in the function that called it; no object with
// a destructor lives between that point and the library call.
#include "output/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <new>

#include "output/formats.h"
#include "output/output_file.h"
#include "run/params.h"

namespace {

// Compression settings chosen by measurement on terrain fields (the decoded
// image is what is fixed; these trade only file size for time). A 16-bit
// terrain holds few repeated strings, so deflate's string search buys
// little: at 4096 x 4096 the library's defaults (level 6, adaptive choice
// among all filters) took 3.8 s for 20.4 MiB, run-length matching with the
// Up filter 0.47 s for 20.9 MiB. Run-length matching still shrinks the flat
// stretches that limits and craters make.
constexpr int png_compression_level = 1;
constexpr int png_compression_strategy = Z_RLE;
constexpr int png_filters = PNG_FILTER_UP;
// Larger IDAT chunks than the library's 8 KiB: fewer chunk headers and CRC
// restarts.
constexpr std::size_t png_idat_size = std::size_t{1} << 18;

struct png_writer_state {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<png_byte[]> row;  // one line, 2 bytes per sample, high byte first
    std::size_t width = 0;
};

png_writer_state state;

void release_state() {
    if (state.png) png_destroy_write_struct(&state.png, state.info ? &state.info : nullptr);
    state.png = nullptr;
    state.info = nullptr;
    state.row.reset();
    state.width = 0;
}

extern "C" void write_to_file(png_structp png, png_bytep data, png_size_t length) {
    auto* f = static_cast<output_file*>(png_get_io_ptr(png));
    f->write(data, length);
    if (f->failed()) png_error(png, "Write Error");
}

// The file is flushed when it is committed.
extern "C" void flush_file(png_structp) {}

}  // namespace

bool open_png_output(output_file& f, const output_params_record& params) {
    release_state();
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!state.png) return false;
    state.width = output_side(params);
    state.row.reset(new (std::nothrow) png_byte[2 * state.width]);
    if (!state.row) {
        std::fputs("Memory allocation error", stderr);
        release_state();
        return false;
    }
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        release_state();
        return false;
    }
    if (setjmp(png_jmpbuf(state.png))) {
        release_state();
        std::fputs("Had error opening PNG file.\n", stderr);
        return false;
    }
    png_set_write_fn(state.png, &f, write_to_file, flush_file);
    const png_uint_32 n = output_side(params);
    png_set_IHDR(state.png, state.info, n, n, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(state.png, state.info, 1.0);
    png_color_8 significant{};
    significant.gray = 16;
    png_set_sBIT(state.png, state.info, &significant);
    png_set_compression_level(state.png, png_compression_level);
    png_set_compression_strategy(state.png, png_compression_strategy);
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, png_filters);
    png_set_compression_buffer_size(state.png, png_idat_size);
    png_write_info(state.png, state.info);
    return true;
}

bool write_png_row(std::span<const float> row) {
    if (!state.png) return false;
    png_byte* out = state.row.get();
    for (std::size_t i = 0; i < state.width; ++i) {
        const std::uint32_t v = sample_code(row[i]);
        out[2 * i] = static_cast<png_byte>((v >> 8) & 255);
        out[2 * i + 1] = static_cast<png_byte>(v & 255);
    }
    if (setjmp(png_jmpbuf(state.png))) {
        release_state();
        return false;
    }
    png_write_row(state.png, state.row.get());
    return true;
}

bool close_png_output() {
    if (!state.png) return false;
    if (setjmp(png_jmpbuf(state.png))) {
        release_state();
        return false;
    }
    png_write_end(state.png, state.info);
    release_state();
    return true;
}

void discard_png_output() {
    release_state();
}
