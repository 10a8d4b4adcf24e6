// The TIFF writer over libtiff. The library writes through the output file
// (its buffering, failure record and replace-when-complete), seeking back
// only to link the directory at the end; its messages go to standard error
// as "libtiff error: ..." and "libtiff warning: ...".
#include "output/tif_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "output/output_file.h"
#include "run/params.h"

// Chosen by measurement on a 4096 x 4096 terrain (bench/tif_bench, median
// of five writes): no compression 0.23 s for 64.0 MiB; deflate level 1
// 0.83 s for 55.8 MiB; deflate level 1 with the floating-point predictor
// 0.72 s for 37.7 MiB, the predictor turning the slowly varying floats into
// runs deflate can use; levels 6 and 9 cost 1.8 s and 5.9 s for 2 % and 5 %
// less. Strips of 64 KiB to 4 MiB differed by under 5 % in time and size;
// 256 KiB keeps the strip table short and a reader's strip buffer small.
const tif_layout tif_chosen_layout{COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 1,
                                   std::size_t{1} << 18};

bool tif_needs_bigtiff(std::uint64_t side) {
    // Deflate can grow incompressible data by a little; keep 1/64 of the
    // 4 GiB for that and for the directory and strip tables.
    const std::uint64_t raw = side * side * sizeof(float);
    return raw > (std::uint64_t{1} << 32) - (std::uint64_t{1} << 26);
}

namespace {

struct tif_writer_state {
    TIFF* tif = nullptr;
    output_file* file = nullptr;
    // The lines of the strip being gathered. Whole strips go to the library
    // at once: only then does it compress with libdeflate, which took half
    // the time of zlib's line-by-line stream in the measurements.
    std::unique_ptr<float[]> strip;
    std::size_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rows_per_strip = 0;
    std::uint32_t line = 0;      // lines handed over so far
    std::uint32_t gathered = 0;  // lines in strip
    // Set while the state is released after a failure: releasing makes the
    // library flush once more, which must neither reach the file nor repeat
    // the report.
    bool abandoned = false;
};

tif_writer_state state;

extern "C" int report_error(TIFF*, void*, const char* module, const char* format, va_list args) {
    if (state.abandoned) return 1;
    std::fputs("libtiff error: ", stderr);
    if (module) std::fprintf(stderr, "%s: ", module);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    return 1;  // reported here; the library's default handler stays silent
}

extern "C" int report_warning(TIFF*, void*, const char* module, const char* format, va_list args) {
    if (state.abandoned) return 1;
    std::fputs("libtiff warning: ", stderr);
    if (module) std::fprintf(stderr, "%s: ", module);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    return 1;
}

output_file& file_of(thandle_t handle) {
    return *static_cast<output_file*>(handle);
}

// A new file is never read back.
extern "C" tmsize_t read_proc(thandle_t, void*, tmsize_t) {
    return -1;
}

extern "C" tmsize_t write_proc(thandle_t handle, void* data, tmsize_t size) {
    if (state.abandoned) return size;
    output_file& f = file_of(handle);
    if (size < 0) return -1;
    f.write(data, static_cast<std::size_t>(size));
    return f.failed() ? -1 : size;
}

extern "C" toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    if (state.abandoned) return offset;
    // libtiff passes negative SEEK_CUR/SEEK_END offsets as wrapped unsigned
    // values; two's complement gives them back.
    const std::int64_t at = file_of(handle).seek(static_cast<std::int64_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

// The output file is committed or discarded by the save loop.
extern "C" int close_proc(thandle_t) {
    return 0;
}

extern "C" toff_t size_proc(thandle_t handle) {
    return file_of(handle).size();
}

extern "C" int map_proc(thandle_t, void**, toff_t*) {
    return 0;
}

extern "C" void unmap_proc(thandle_t, void*, toff_t) {}

void release_state() {
    if (state.tif) {
        state.abandoned = true;
        TIFFClose(state.tif);
    }
    state = tif_writer_state{};
}

std::uint32_t rows_per_strip(std::uint32_t side, const tif_layout& layout) {
    const std::size_t line_bytes = std::size_t{side} * sizeof(float);
    const std::size_t rows = layout.strip_bytes / line_bytes;
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(rows, 1, side));
}

bool set_tags(TIFF* tif, std::uint32_t side, std::uint32_t rows, const tif_layout& layout) {
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression) == 1;
    if (ok && layout.compression == COMPRESSION_ADOBE_DEFLATE) {
        ok = TIFFSetField(tif, TIFFTAG_ZIPQUALITY, layout.deflate_level) == 1 &&
             TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor) == 1;
    }
    return ok;
}

}  // namespace

bool open_tif_output(output_file& f, const output_params_record& params) {
    return open_tif_output_with(f, params, tif_chosen_layout);
}

bool open_tif_output_with(output_file& f, const output_params_record& params,
                          const tif_layout& layout) {
    release_state();
    if (!f.seekable()) {
        std::fputs("A TIFF file cannot be written to a pipe; give -name a file.\n", stderr);
        return false;
    }
    const std::uint32_t side = output_side(params);
    state.width = side;
    state.height = side;
    state.rows_per_strip = rows_per_strip(side, layout);
    state.file = &f;
    state.strip.reset(new (std::nothrow) float[state.width * state.rows_per_strip]);
    if (!state.strip) {
        std::fputs("Memory allocation error", stderr);
        release_state();
        return false;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        release_state();
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, report_error, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, report_warning, nullptr);
    // Little-endian whatever the machine, so a seed gives the same bytes
    // everywhere.
    const char* mode = tif_needs_bigtiff(side) ? "wl8" : "wl";
    state.tif = TIFFClientOpenExt(params.name.c_str(), mode, &f, read_proc, write_proc, seek_proc,
                                  close_proc, size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (!state.tif || !set_tags(state.tif, side, state.rows_per_strip, layout)) {
        release_state();
        return false;
    }
    return true;
}

bool write_tif_row(std::span<const float> row) {
    if (!state.tif || row.size() != state.width || state.line >= state.height) return false;
    std::memcpy(state.strip.get() + std::size_t{state.gathered} * state.width, row.data(),
                state.width * sizeof(float));
    ++state.gathered;
    ++state.line;
    if (state.gathered == state.rows_per_strip || state.line == state.height) {
        const std::uint32_t strip = (state.line - 1) / state.rows_per_strip;
        const auto bytes =
            static_cast<tmsize_t>(std::size_t{state.gathered} * state.width * sizeof(float));
        if (TIFFWriteEncodedStrip(state.tif, strip, state.strip.get(), bytes) != bytes) {
            release_state();
            return false;
        }
        state.gathered = 0;
    }
    return true;
}

bool close_tif_output() {
    if (!state.tif) return false;
    const bool ok =
        state.line == state.height && TIFFFlush(state.tif) == 1 && !state.file->failed();
    release_state();
    return ok;
}

void discard_tif_output() {
    release_state();
}
