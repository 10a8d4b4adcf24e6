// The TIFF writer over libtiff. The library writes through the output file
// (its buffering, failure record and replace-when-complete), seeking back
// only to link the directory at the end; its messages go to the progress
// sink as "libtiff error: ..." and "libtiff warning: ..." lines.
#include "output/tif_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "input/geo_tags.h"
#include "output/geo.h"
#include "output/output_file.h"

namespace hevrit {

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

class tif_writer final : public row_writer {
   public:
    explicit tif_writer(progress_sink& progress) : progress_(progress) {}
    ~tif_writer() override { release(); }

    bool open(output_file& f, const library_file& what, const std::string& name,
              const tif_layout& layout);
    bool write_row(std::span<const float> row) override;
    bool close() override;

    // The library's callbacks, reached through the handle and user data
    // given to it.
    void report(const char* kind, const char* module, const char* format, va_list args);
    output_file& file() { return *file_; }
    bool abandoned() const { return abandoned_; }

   private:
    void release();

    progress_sink& progress_;
    TIFF* tif_ = nullptr;
    output_file* file_ = nullptr;
    // The lines of the strip being gathered. Whole strips go to the library
    // at once: only then does it compress with libdeflate, which took half
    // the time of zlib's line-by-line stream in the measurements.
    std::unique_ptr<float[]> strip_;
    std::size_t width_ = 0;
    std::uint32_t height_ = 0;
    std::optional<limits> heights_;  // of the settings: what is stored
    // A field read by -from may mark cells as holding no value: they come
    // as NaN and are stored as the run's no-data value (one NaN where it
    // has none, whatever NaN the arithmetic made).
    std::optional<float> nodata_;
    std::uint32_t rows_per_strip_ = 0;
    std::uint32_t line_ = 0;      // lines handed over so far
    std::uint32_t gathered_ = 0;  // lines in strip
    // Set while the state is released after a failure: releasing makes the
    // library flush once more, which must neither reach the file nor repeat
    // the report.
    bool abandoned_ = false;
};

void tif_writer::report(const char* kind, const char* module, const char* format, va_list args) {
    if (abandoned_) return;
    std::string line = std::string("libtiff ") + kind + ": ";
    if (module) line += std::string(module) + ": ";
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    const int len = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (len >= 0 && static_cast<std::size_t>(len) >= sizeof text) {
        std::string big(static_cast<std::size_t>(len) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, args);
        big.resize(static_cast<std::size_t>(len));
        line += big;
    } else if (len > 0) {
        line += text;
    }
    line += '\n';
    progress_.warn(line);
}

tif_writer& writer_of(thandle_t handle) {
    return *static_cast<tif_writer*>(handle);
}

extern "C" int hevrit_tif_error(TIFF*, void* user, const char* module, const char* format,
                                va_list args) {
    static_cast<tif_writer*>(user)->report("error", module, format, args);
    return 1;  // reported here; the library's default handler stays silent
}

extern "C" int hevrit_tif_warning(TIFF*, void* user, const char* module, const char* format,
                                  va_list args) {
    static_cast<tif_writer*>(user)->report("warning", module, format, args);
    return 1;
}

// A new file is never read back.
extern "C" tmsize_t hevrit_tif_read(thandle_t, void*, tmsize_t) {
    return -1;
}

extern "C" tmsize_t hevrit_tif_write(thandle_t handle, void* data, tmsize_t size) {
    tif_writer& w = writer_of(handle);
    if (w.abandoned()) return size;
    if (size < 0) return -1;
    w.file().write(data, static_cast<std::size_t>(size));
    return w.file().failed() ? -1 : size;
}

extern "C" toff_t hevrit_tif_seek(thandle_t handle, toff_t offset, int whence) {
    tif_writer& w = writer_of(handle);
    if (w.abandoned()) return offset;
    // libtiff passes negative SEEK_CUR/SEEK_END offsets as wrapped unsigned
    // values; two's complement gives them back.
    const std::int64_t at = w.file().seek(static_cast<std::int64_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

// The output file is committed or discarded by the save loop.
extern "C" int hevrit_tif_close(thandle_t) {
    return 0;
}

extern "C" toff_t hevrit_tif_size(thandle_t handle) {
    return writer_of(handle).file().size();
}

extern "C" int hevrit_tif_map(thandle_t, void**, toff_t*) {
    return 0;
}

extern "C" void hevrit_tif_unmap(thandle_t, void*, toff_t) {}

void tif_writer::release() {
    if (tif_) {
        abandoned_ = true;
        TIFFClose(tif_);
        tif_ = nullptr;
    }
    strip_.reset();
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

bool tif_writer::open(output_file& f, const library_file& what, const std::string& name,
                      const tif_layout& layout) {
    const unsigned side = what.side;
    heights_ = what.s.heights;
    if (what.s.from_file) {
        nodata_ = std::numeric_limits<float>::quiet_NaN();
        if (what.s.geo && !what.s.geo->nodata.empty())
            nodata_ = static_cast<float>(std::strtod(what.s.geo->nodata.c_str(), nullptr));
        if (std::isnan(*nodata_)) nodata_ = std::numeric_limits<float>::quiet_NaN();
    }
    if (!f.seekable()) {
        progress_.warn("A TIFF file cannot be written to a pipe; give -name a file.\n");
        return false;
    }
    width_ = side;
    height_ = side;
    rows_per_strip_ = rows_per_strip(side, layout);
    file_ = &f;
    strip_.reset(new (std::nothrow) float[width_ * rows_per_strip_]);
    if (!strip_) {
        progress_.warn("Memory allocation error");
        return false;
    }
    // The GeoTIFF tags must be known before the file is opened.
    if (what.s.geo) register_geo_tags();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, hevrit_tif_error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, hevrit_tif_warning, this);
    // Little-endian whatever the machine, so a seed gives the same bytes
    // everywhere. The name labels the library's messages.
    const char* mode = tif_needs_bigtiff(side) ? "wl8" : "wl";
    tif_ = TIFFClientOpenExt(name.c_str(), mode, this, hevrit_tif_read, hevrit_tif_write,
                             hevrit_tif_seek, hevrit_tif_close, hevrit_tif_size, hevrit_tif_map,
                             hevrit_tif_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif_ || !set_tags(tif_, side, rows_per_strip_, layout) ||
        (what.s.geo && !set_geo_tags(tif_, *what.s.geo, what.first_line, what.first_position))) {
        release();
        return false;
    }
    return true;
}

bool tif_writer::write_row(std::span<const float> row) {
    if (!tif_ || row.size() != width_ || line_ >= height_) return false;
    float* to = strip_.get() + std::size_t{gathered_} * width_;
    if (heights_)
        for (std::size_t i = 0; i < width_; ++i) to[i] = stored_height(heights_, row[i]);
    else
        std::memcpy(to, row.data(), width_ * sizeof(float));
    if (nodata_)
        for (std::size_t i = 0; i < width_; ++i)
            if (std::isnan(to[i])) to[i] = *nodata_;
    ++gathered_;
    ++line_;
    if (gathered_ == rows_per_strip_ || line_ == height_) {
        const std::uint32_t strip = (line_ - 1) / rows_per_strip_;
        const auto bytes = static_cast<tmsize_t>(std::size_t{gathered_} * width_ * sizeof(float));
        if (TIFFWriteEncodedStrip(tif_, strip, strip_.get(), bytes) != bytes) {
            release();
            return false;
        }
        gathered_ = 0;
    }
    return true;
}

bool tif_writer::close() {
    if (!tif_) return false;
    const bool ok = line_ == height_ && TIFFFlush(tif_) == 1 && !file_->failed();
    release();
    return ok;
}

}  // namespace

std::unique_ptr<row_writer> open_tif_output(output_file& f, const library_file& what,
                                            const std::string& name, progress_sink& progress) {
    return open_tif_output_with(f, what, name, progress, tif_chosen_layout);
}

std::unique_ptr<row_writer> open_tif_output_with(output_file& f, const library_file& what,
                                                 const std::string& name, progress_sink& progress,
                                                 const tif_layout& layout) {
    auto w = std::make_unique<tif_writer>(progress);
    if (!w->open(f, what, name, layout)) return nullptr;
    return w;
}

}  // namespace hevrit
