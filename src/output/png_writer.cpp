// The PNG writer over libpng. The library's messages reach the progress
// sink as its default routines would print them ("libpng error: ..." for
// standard error); after an error it returns by long jump to the point set
// in the function that called it, and no object with a destructor lives
// between that point and the library call.
#include "output/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <string>

#include "output/formats.h"
#include "output/output_file.h"

namespace hevrit {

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

extern "C" void hevrit_png_error(png_structp png, png_const_charp message) {
    auto* progress = static_cast<progress_sink*>(png_get_error_ptr(png));
    progress->warn(std::string("libpng error: ") + (message ? message : "undefined") + "\n");
    png_longjmp(png, 1);
}

extern "C" void hevrit_png_warning(png_structp png, png_const_charp message) {
    auto* progress = static_cast<progress_sink*>(png_get_error_ptr(png));
    progress->warn(std::string("libpng warning: ") + (message ? message : "undefined") + "\n");
}

extern "C" void hevrit_png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* f = static_cast<output_file*>(png_get_io_ptr(png));
    f->write(data, length);
    if (f->failed()) png_error(png, "Write Error");
}

// The file is flushed when it is committed.
extern "C" void hevrit_png_flush(png_structp) {}

class png_writer final : public row_writer {
   public:
    ~png_writer() override { release(); }

    bool open(output_file& f, unsigned side, progress_sink& progress) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &progress, hevrit_png_error,
                                       hevrit_png_warning);
        if (!png_) return false;
        width_ = side;
        row_.reset(new (std::nothrow) png_byte[2 * width_]);
        if (!row_) {
            progress.warn("Memory allocation error");
            return false;
        }
        info_ = png_create_info_struct(png_);
        if (!info_) return false;
        if (setjmp(png_jmpbuf(png_))) {
            release();
            progress.warn("Had error opening PNG file.\n");
            return false;
        }
        png_set_write_fn(png_, &f, hevrit_png_write, hevrit_png_flush);
        png_set_IHDR(png_, info_, side, side, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_gAMA(png_, info_, 1.0);
        png_color_8 significant{};
        significant.gray = 16;
        png_set_sBIT(png_, info_, &significant);
        png_set_compression_level(png_, png_compression_level);
        png_set_compression_strategy(png_, png_compression_strategy);
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, png_filters);
        png_set_compression_buffer_size(png_, png_idat_size);
        png_write_info(png_, info_);
        return true;
    }

    bool write_row(std::span<const float> row) override {
        if (!png_) return false;
        png_byte* out = row_.get();
        for (std::size_t i = 0; i < width_; ++i) {
            const std::uint32_t v = sample_code(row[i]);
            out[2 * i] = static_cast<png_byte>((v >> 8) & 255);
            out[2 * i + 1] = static_cast<png_byte>(v & 255);
        }
        if (setjmp(png_jmpbuf(png_))) {
            release();
            return false;
        }
        png_write_row(png_, row_.get());
        return true;
    }

    bool close() override {
        if (!png_) return false;
        if (setjmp(png_jmpbuf(png_))) {
            release();
            return false;
        }
        png_write_end(png_, info_);
        release();
        return true;
    }

   private:
    void release() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::unique_ptr<png_byte[]> row_;  // one line, 2 bytes per sample, high byte first
    std::size_t width_ = 0;
};

}  // namespace

std::unique_ptr<row_writer> open_png_output(output_file& f, const library_file& what,
                                            const std::string&, progress_sink& progress) {
    auto w = std::make_unique<png_writer>();
    if (!w->open(f, what.side, progress)) return nullptr;
    return w;
}

}  // namespace hevrit
