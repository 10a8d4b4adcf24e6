// TIFF over libtiff, strips or tiles, one channel of 32-bit floats, read
// through the one stream the caller opened. Every size the file claims is
// held against the image it describes and the bytes the file has before
// anything of that size is allocated.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "input/geo_tags.h"
#include "input/nodata.h"
#include "input/readers.h"

namespace hevrit::input {

namespace {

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

// libtiff's client procedures over the stream of a source.
struct stream_handle {
    std::FILE* file;
    std::uint64_t length;
};

stream_handle& handle_of(thandle_t h) {
    return *static_cast<stream_handle*>(static_cast<void*>(h));
}

extern "C" tmsize_t hevrit_tiff_read(thandle_t h, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(
        std::fread(buffer, 1, static_cast<std::size_t>(size), handle_of(h).file));
}

extern "C" tmsize_t hevrit_tiff_write(thandle_t, void*, tmsize_t) {
    return -1;
}

extern "C" toff_t hevrit_tiff_seek(thandle_t h, toff_t offset, int whence) {
    stream_handle& s = handle_of(h);
    // Offsets past what fseeko takes are past the end of any file.
    if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
    if (fseeko(s.file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    const off_t at = ftello(s.file);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

extern "C" int hevrit_tiff_close(thandle_t) {
    return 0;
}

extern "C" toff_t hevrit_tiff_size(thandle_t h) {
    return handle_of(h).length;
}

extern "C" int hevrit_tiff_map(thandle_t, void**, toff_t*) {
    return 0;
}

extern "C" void hevrit_tiff_unmap(thandle_t, void*, toff_t) {}

struct tiff_closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// The most bytes a codec can make of one byte of its input, for the codecs
// where that is known; 0 for the others.
std::uint64_t largest_expansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // a run of 128 bytes from two
        case COMPRESSION_LZW:
            return 3641;  // a code of at least 9 bits stands for at most 4096 bytes
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            return 1032;  // two bits for a match of 258 bytes
        default:
            return 0;
    }
}

// Tiles beyond this many bytes are refused whatever the image: a tile is
// decoded whole into one buffer before any of it is checked.
constexpr std::uint64_t largest_tile_bytes = std::uint64_t{1} << 28;

// The largest strip (decoded) that several readers of one file each read
// their own lines of.
constexpr std::uint64_t largest_shared_strip = std::uint64_t{64} << 20;

std::uint64_t round_up(std::uint64_t v, std::uint64_t to) {
    return (v + to - 1) / to * to;
}

// libtiff's reason, completed with the one given here where it gave none or
// stopped at a colon (a codec's library had no text).
std::string reason_of(const std::string& error, const char* otherwise) {
    const std::string text = one_line(error);
    if (text.empty()) return std::string(otherwise);
    if (text.back() == ':') return text + " " + otherwise;
    return text;
}

// The state libtiff reads through: the stream's procedures and where its
// messages go. Held apart from the reader so that its address stays put.
struct tiff_input {
    stream_handle handle;
    std::string error;
};

// A float TIFF's lines, from its strips or from its rows of tiles.
class tiff_reader final : public field_reader {
   public:
    tiff_reader(const source& in, std::unique_ptr<tiff_input> input,
                std::unique_ptr<TIFF, tiff_closer> tif, std::uint32_t width, bool proven,
                std::uint32_t tile_width, std::uint32_t tile_length, std::vector<float> tile)
        : field_reader(in.name, static_cast<int>(width), proven,
                       tile_length == 0 ? 1 : tile_length),
          in_(in),
          input_(std::move(input)),
          tif_(std::move(tif)),
          width_(width),
          tile_width_(tile_width),
          tile_length_(tile_length),
          tile_(std::move(tile)) {
        nodata_ = read_nodata(tif_.get());
        // Several readers of one file each hold the strip they are in and
        // decode it from its start: fine for strips of a few MiB, not for a
        // file of one strip, which one reader had better stream alone.
        std::uint32_t per_strip = width_;
        if (tile_length_ == 0) TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &per_strip);
        any_line_ = tile_length_ != 0 ||
                    std::uint64_t{std::min(per_strip, width_)} * width_ * 4 <= largest_shared_strip;
    }

    // Strips: libtiff reads the scanline asked for, decoding the strip from
    // its start where it must. Tiles: the row of tiles holding line first,
    // its lines before first left unread in the band.
    bool start_at(std::size_t first) override {
        if (first < next_line_ - band_left_ || first >= width_) return false;
        if (tile_length_ == 0) {
            // A codec cannot skip lines, so the strip's lines before first
            // are decoded (and checked) here: from the strip's start, or
            // on from the line reached when that is in the same strip.
            std::uint32_t per_strip = width_;
            TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &per_strip);
            per_strip = std::clamp<std::uint32_t>(per_strip, 1, width_);
            const auto target = static_cast<std::uint32_t>(first);
            std::uint32_t line = target / per_strip * per_strip;
            if (next_line_ > line && next_line_ <= target) line = next_line_;
            if (line < target) {
                try {
                    band_.resize(width_);
                } catch (const std::bad_alloc&) {
                    return fail(no_memory());
                }
            }
            for (; line < target; ++line) {
                if (TIFFReadScanline(tif_.get(), band_.data(), line, 0) < 0)
                    return fail(refuse(in_, "the TIFF data cannot be read: " +
                                                reason_of(input_->error,
                                                          "a strip lies past the end of the file "
                                                          "or is damaged")));
                note_finite(band_.data(), 1);
            }
            next_line_ = target;
            return true;
        }
        band_left_ = 0;
        const auto row = static_cast<std::uint32_t>(first / tile_length_ * tile_length_);
        next_line_ = row;
        if (row == first) return true;
        const std::uint32_t lines = std::min<std::uint32_t>(tile_length_, width_ - row);
        try {
            band_.resize(std::size_t{tile_length_} * width_);
        } catch (const std::bad_alloc&) {
            return fail(no_memory());
        }
        if (!read_tile_row(band_.data())) return false;
        note_finite(band_.data(), lines);
        next_line_ = row + lines;
        band_at_ = first - row;
        band_left_ = lines - static_cast<std::uint32_t>(band_at_);
        return true;
    }

    bool read(std::size_t count, float* out) override {
        for (std::size_t done = 0; done < count;) {
            float* line = out + done * width_;
            if (tile_length_ == 0) {
                if (TIFFReadScanline(tif_.get(), line, next_line_, 0) < 0)
                    return fail(refuse(in_, "the TIFF data cannot be read: " +
                                                reason_of(input_->error,
                                                          "a strip lies past the end of the file "
                                                          "or is damaged")));
                note_finite(line, 1);
                ++next_line_;
                ++done;
                continue;
            }
            // Lines of the tile row read before and not handed out yet.
            if (band_left_ == 0) {
                const std::uint32_t lines =
                    std::min<std::uint32_t>(tile_length_, width_ - next_line_);
                // A request for the whole row takes it in place; a part of
                // one goes through the band.
                float* into = line;
                if (count - done < lines) {
                    try {
                        band_.resize(std::size_t{tile_length_} * width_);
                    } catch (const std::bad_alloc&) {
                        return fail(no_memory());
                    }
                    into = band_.data();
                }
                if (!read_tile_row(into)) return false;
                note_finite(into, lines);
                next_line_ += lines;
                if (into == line) {
                    done += lines;
                    continue;
                }
                band_left_ = lines;
                band_at_ = 0;
            }
            const std::size_t take = std::min<std::size_t>(band_left_, count - done);
            std::copy_n(band_.data() + band_at_ * width_, take * width_, line);
            band_at_ += take;
            band_left_ -= static_cast<std::uint32_t>(take);
            done += take;
        }
        return true;
    }

    // The values are checked after every tile or strip has been read, so a
    // damaged file is named as such before any value in it.
    bool finish() override {
        if (!finite_)
            return fail(refuse(in_, "the TIFF image holds a value that is not a finite number"));
        geo_ = read_geo_tags(tif_.get());
        return true;
    }

   private:
    // The tiles of the row starting at line next_line_ into lines of out.
    bool read_tile_row(float* out) {
        const std::uint32_t y0 = next_line_;
        for (std::uint32_t x0 = 0; x0 < width_; x0 += tile_width_) {
            if (TIFFReadTile(tif_.get(), tile_.data(), x0, y0, 0, 0) < 0)
                return fail(refuse(in_, "the TIFF data cannot be read: " +
                                            reason_of(input_->error,
                                                      "a tile lies past the end of the file or "
                                                      "is damaged")));
            for (std::uint32_t y = y0; y < y0 + tile_length_ && y < width_; ++y)
                for (std::uint32_t x = x0; x < x0 + tile_width_ && x < width_; ++x)
                    out[std::size_t{y - y0} * width_ + x] =
                        tile_[std::size_t{y - y0} * tile_width_ + (x - x0)];
        }
        return true;
    }

    // The cells the file marks as holding no value may hold anything; the
    // others must be numbers.
    void note_finite(const float* lines, std::size_t count) {
        for (std::size_t k = 0; k < count * width_; ++k)
            if (!std::isfinite(lines[k]) && !(nodata_ && nodata_->marks(lines[k]))) finite_ = false;
    }

    source in_;
    std::unique_ptr<tiff_input> input_;
    std::unique_ptr<TIFF, tiff_closer> tif_;
    std::uint32_t width_;
    std::uint32_t tile_width_;
    std::uint32_t tile_length_;  // 0 for strips
    std::vector<float> tile_;
    std::vector<float> band_;
    std::uint32_t next_line_ = 0;
    std::uint32_t band_left_ = 0;
    std::size_t band_at_ = 0;
    bool finite_ = true;
};

}  // namespace

opened_field open_tiff(const source& in, int max_side) {
    auto input = std::make_unique<tiff_input>(tiff_input{stream_handle{in.file, in.length}, {}});
    auto reason = [&input](const char* otherwise) { return reason_of(input->error, otherwise); };
    register_geo_tags();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return refused(no_memory(in, 0));
    TIFFOpenOptionsSetErrorHandlerExtR(options, hevrit_read_tiff_error, &input->error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, hevrit_read_tiff_warning, nullptr);
    // "m": no memory mapping; the stream is read through the procedures.
    std::unique_ptr<TIFF, tiff_closer> tif(TIFFClientOpenExt(
        in.name.c_str(), "rm", static_cast<thandle_t>(static_cast<void*>(&input->handle)),
        hevrit_tiff_read, hevrit_tiff_write, hevrit_tiff_seek, hevrit_tiff_close, hevrit_tiff_size,
        hevrit_tiff_map, hevrit_tiff_unmap, options));
    TIFFOpenOptionsFree(options);
    if (!tif)
        return refused(refuse(in, "the TIFF file cannot be read: " +
                                      reason("its header or first directory is damaged")));
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (samples != 1 || bits != 32 || format != SAMPLEFORMAT_IEEEFP)
        return refused(refuse(in, "the TIFF image holds " + std::to_string(samples) +
                                      " channel(s) of " + std::to_string(bits) +
                                      "-bit samples, not floats; one channel of 32-bit floats is "
                                      "wanted"));
    const std::string shape = check_shape(width, height, max_side);
    if (!shape.empty()) return refused(refuse(in, shape));
    if (!TIFFIsCODECConfigured(compression))
        return refused(refuse(in, "the TIFF data is compressed with scheme " +
                                      std::to_string(compression) +
                                      ", which this build of libtiff cannot decode"));
    const std::uint64_t w = width;
    const std::uint64_t image_bytes = w * w * 4;
    // A codec with a known densest code cannot make the image out of fewer
    // bytes than this; the others get their heights as they decode them.
    const std::uint64_t expansion = largest_expansion(compression);
    if (expansion != 0 && image_bytes > expansion * in.length)
        return refused(refuse(in, "the TIFF header claims a " + std::to_string(width) + " x " +
                                      std::to_string(height) + " image, more than the " +
                                      std::to_string(in.length) + " bytes of the file can hold"));
    const bool proven = expansion != 0;
    if (!TIFFIsTiled(tif.get())) {
        if (TIFFScanlineSize(tif.get()) != static_cast<tmsize_t>(w * 4))
            return refused(refuse(in, "the TIFF lines are not valid"));
        return {std::make_unique<tiff_reader>(in, std::move(input), std::move(tif), width, proven,
                                              0, 0, std::vector<float>{}),
                {}};
    }
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) return refused(refuse(in, "the TIFF tiles have no size"));
    // Tile sides are multiples of 16, so a tile may pass the image by
    // less than 16, never more.
    if (tw > round_up(width, 16) || th > round_up(height, 16))
        return refused(refuse(in, "the TIFF tiles of " + std::to_string(tw) + " x " +
                                      std::to_string(th) + " are larger than the " +
                                      std::to_string(width) + " x " + std::to_string(height) +
                                      " image needs"));
    const std::uint64_t tile_count = std::uint64_t{tw} * th;
    if (tile_count * 4 > largest_tile_bytes)
        return refused(refuse(in, "the TIFF tiles of " + std::to_string(tw) + " x " +
                                      std::to_string(th) +
                                      " are larger than the 8192 x 8192 read"));
    const tmsize_t tile_bytes = TIFFTileSize(tif.get());
    if (tile_bytes != static_cast<tmsize_t>(tile_count * 4))
        return refused(refuse(in, "the TIFF tiles are not valid"));
    std::vector<float> tile;
    try {
        tile.resize(tile_count);
    } catch (const std::bad_alloc&) {
        return refused(no_memory(in, w));
    }
    return {std::make_unique<tiff_reader>(in, std::move(input), std::move(tif), width, proven, tw,
                                          th, std::move(tile)),
            {}};
}

read_field_result read_tiff(const source& in, int max_side) {
    return read_all(open_tiff(in, max_side));
}

}  // namespace hevrit::input
