// Reading heightfields made elsewhere: each accepted format read with its
// orientation and scale, and each refusal with its reason.
#include "input/read_field.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

using namespace hevrit;

namespace {

// A 6 x 6 field with its one maximum at line 2, position 5, so a reader
// that swaps lines and positions shows at once.
constexpr int side = 6;
std::uint16_t code_at(int line, int pos) {
    if (line == 2 && pos == 5) return 65535;
    return static_cast<std::uint16_t>(1000 * line + 10 * pos);
}

// The scale turns a stored code into the expected height, so 1 / 65535 maps the maximum to 1. The
// size is asserted before the loops because they index heights by line * side + pos. An ASSERT
// here returns from this helper only, not from the calling test.
void expect_fixture(const read_field_result& r, double scale) {
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(side, r.side);
    ASSERT_EQ(static_cast<std::size_t>(side * side), r.heights.size());
    for (int line = 0; line < side; ++line)
        for (int pos = 0; pos < side; ++pos)
            EXPECT_FLOAT_EQ(static_cast<float>(code_at(line, pos) * scale),
                            r.heights[static_cast<std::size_t>(line * side + pos)])
                << line << ", " << pos;
}

// Writes the fixture's codes through libpng's simplified API. The format flags choose both the
// channel count and the sample width: a linear format takes 16-bit samples from wide, and the
// others take the high bytes from narrow.
void write_png(const std::string& path, int w, int h, png_uint_32 format) {
    std::vector<std::uint16_t> wide(static_cast<std::size_t>(w * h) * 3);
    std::vector<std::uint8_t> narrow(wide.size());
    // The buffers have room for three channels, but samples are packed by the actual count, so a
    // grey image fills only the first third.
    const std::size_t channels = (format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t at = (static_cast<std::size_t>(y * w + x)) * channels + c;
                wide[at] = code_at(y, x);
                narrow[at] = static_cast<std::uint8_t>(code_at(y, x) >> 8);
            }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    const void* data = (format & PNG_FORMAT_FLAG_LINEAR) ? static_cast<const void*>(wide.data())
                                                         : static_cast<const void*>(narrow.data());
    // The first 0 keeps 16-bit samples from being reduced to 8 bits; the second, the row stride,
    // tells libpng that the rows are tightly packed.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data, 0, nullptr));
}

void write_tiff(const std::string& path, int w, int h, int bits, int format, float poison = 0) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Two lines to a strip spread the six-line image over three strips, so a reader has to cross
    // strip boundaries.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    for (int y = 0; y < h; ++y) {
        std::vector<float> f(static_cast<std::size_t>(w));
        std::vector<std::uint16_t> u(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) {
            f[static_cast<std::size_t>(x)] = static_cast<float>(code_at(y, x) / 65535.0);
            u[static_cast<std::size_t>(x)] = code_at(y, x);
        }
        // NaN compares unequal to 0, so it passes this test and is written.
        if (y == 1 && poison != 0) f[0] = poison;
        void* row = bits == 32 ? static_cast<void*>(f.data()) : static_cast<void*>(u.data());
        ASSERT_EQ(1, TIFFWriteScanline(t, row, static_cast<std::uint32_t>(y), 0));
    }
    TIFFClose(t);
}

// Codes are scaled to maxval, rounding down. The last drop bytes are cut from the finished text,
// which leaves the header whole and its claim too large for the data.
std::string pgm_text(int w, int h, int maxval, bool binary, std::size_t drop = 0) {
    std::string s = std::string(binary ? "P5" : "P2") + "\n# made by hand\n" + std::to_string(w) +
                    " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The product is unsigned and at most 65535 * 65535 = 4294836225, which fits in 32
            // bits. The code 65535 becomes exactly maxval, and a maxval of 65535 leaves every code
            // unchanged.
            const unsigned v = code_at(y, x) * static_cast<unsigned>(maxval) / 65535u;
            if (!binary) {
                s += std::to_string(v) + (x + 1 == w ? "\n" : " ");
            } else if (maxval < 256) {
                s += static_cast<char>(v);
            } else {
                // Binary PGM stores two-byte values with the high byte first.
                s += static_cast<char>(v >> 8);
                s += static_cast<char>(v & 0xFF);
            }
        }
    return s.substr(0, s.size() - drop);
}

TEST(read_field, accepted_formats) {
    scratch_dir dir;
    write_png(dir / "a.png", side, side, PNG_FORMAT_LINEAR_Y);
    expect_fixture(read_field(dir / "a.png", 100), 1.0 / 65535.0);
    write_tiff(dir / "a.tif", side, side, 32, SAMPLEFORMAT_IEEEFP);
    expect_fixture(read_field(dir / "a.tif", 100), 1.0 / 65535.0);
    write_text(dir / "a2.pgm", pgm_text(side, side, 65535, false));
    expect_fixture(read_field(dir / "a2.pgm", 100), 1.0 / 65535.0);
    write_text(dir / "a5.pgm", pgm_text(side, side, 65535, true));
    expect_fixture(read_field(dir / "a5.pgm", 100), 1.0 / 65535.0);
    // One byte per value below a maximum of 256; the values are over it.
    write_text(dir / "b5.pgm", pgm_text(side, side, 255, true));
    // Scaling to 255 loses the fraction, so expect_fixture's exact codes don't apply here and two
    // values are checked by hand.
    const read_field_result r = read_field(dir / "b5.pgm", 100);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FLOAT_EQ(1.0f, r.heights[2 * side + 5]);
    // The integer division repeats the rounding of pgm_text: 3010 * 255 / 65535 gives 11, so the
    // height is 11 / 255.
    EXPECT_FLOAT_EQ(static_cast<float>(((1000 * 3 + 10) * 255 / 65535) / 255.0),
                    r.heights[3 * side + 1]);
}

TEST(read_field, refusals) {
    scratch_dir dir;
    write_png(dir / "grey8.png", side, side, PNG_FORMAT_GRAY);
    write_png(dir / "rgb16.png", side, side, PNG_FORMAT_LINEAR_RGB);
    write_png(dir / "wide.png", side, side - 1, PNG_FORMAT_LINEAR_Y);
    write_tiff(dir / "int16.tif", side, side, 16, SAMPLEFORMAT_UINT);
    write_tiff(dir / "nan.tif", side, side, 32, SAMPLEFORMAT_IEEEFP, NAN);
    write_tiff(dir / "tall.tif", side - 2, side, 32, SAMPLEFORMAT_IEEEFP);
    // 36 two-byte values take 72 bytes; dropping 3 leaves the 69 that the expected message quotes.
    write_text(dir / "short.pgm", pgm_text(side, side, 65535, true, 3));
    // The last value is 5050 * 1000 / 65535 = 77, so dropping 4 bytes removes it with the space
    // before it and the newline after it, leaving 35 whole values.
    write_text(dir / "short2.pgm", pgm_text(side, side, 1000, false, 4));
    write_text(dir / "text.txt", "just some text\n");
    // A 16-bit PNG cut off in its image data: libpng's error path.
    write_png(dir / "whole.png", 64, 64, PNG_FORMAT_LINEAR_Y);
    const std::string whole = read_file(dir / "whole.png");
    write_text(dir / "cut.png", whole.substr(0, whole.size() / 2));
    write_text(dir / "empty.pgm", "P5\n0 0\n255\n");
    struct refusal {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.png", "cannot open the file: No such file or directory"},
        {"grey8.png", "the PNG image has 8-bit samples; a 16-bit grey PNG is wanted"},
        {"rgb16.png", "the PNG image is not grey"},
        {"wide.png", "the image is 6 x 5; a heightfield must be square"},
        {"int16.tif", "one channel of 32-bit floats is wanted"},
        {"nan.tif", "a value that is not a finite number"},
        {"tall.tif", "the image is 4 x 6; a heightfield must be square"},
        {"short.pgm",
         "the PGM header claims 6 x 6 values, more than the 69 bytes after it can hold"},
        {"short2.pgm", "the PGM data ends early"},
        {"text.txt", "not a 16-bit grey PNG, a PGM or a 32-bit float TIFF file"},
        {"cut.png", "the PNG file cannot be read: "},
        {"empty.pgm", "the image is empty"},
    };
    // Each message must start with the option and the path, hold the reason somewhere after that,
    // and end in a newline.
    for (const refusal& c : cases) {
        const std::string path = dir / c.file;
        const read_field_result r = read_field(path, 100);
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_EQ(0u, r.message.find("-from: " + path + ": ")) << r.message;
        EXPECT_NE(std::string::npos, r.message.find(c.reason)) << r.message;
        EXPECT_EQ('\n', r.message.back());
    }
    // Too large a side is refused from the header alone.
    write_text(dir / "a.pgm", pgm_text(side, side, 65535, false));
    // The file is complete and valid, so the side of 6 against a limit of 5 is the only ground for
    // refusal.
    const read_field_result large = read_field(dir / "a.pgm", 5);
    EXPECT_NE(std::string::npos, large.message.find("larger than 5")) << large.message;
}

}  // namespace
