// The shared decoders; see decoders.h.
#include "decoders.h"

#include <png.h>
#include <tiffio.h>

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "test_support.h"

// Folds the bytes in from the highest address down, so s[at] ends in the low eight bits: the bytes
// 0x34 0x12 with width 2 give 0x12 and then 0x1234. Nothing is checked here: the caller makes sure
// that width bytes exist from at on, and width is at most 4 because the result has 32 bits.
std::uint32_t le(const std::string& s, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// The first byte ends in the top eight bits. The four bytes must exist, as for le.
std::uint32_t be(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Netpbm PGM, plain (P2) or raw (P5): magic, then width, height and maxval
// separated by whitespace, with '#' comments to the end of a line allowed
// between them; one whitespace byte after maxval; then the samples.
picture read_pgm(const std::string& s) {
    picture p;
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '2' && s[1] != '5')) {
        p.error = "bad magic";
        return p;
    }
    const bool plain = s[1] == '2';
    std::size_t at = 2;
    // Serves the header fields and the plain samples alike. It moves at past whitespace, comments
    // and one decimal number, and leaves it on the byte right after the digits, which the raw
    // branch relies on.
    auto next_number = [&](long& out) {
        for (;;) {
            while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
            if (at < s.size() && s[at] == '#') {
                while (at < s.size() && s[at] != '\n') ++at;
                // Starts over because more whitespace or another comment may follow; at rests on
                // the newline, which the next round skips as whitespace.
                continue;
            }
            break;
        }
        char* end = nullptr;
        out = std::strtol(s.c_str() + at, &end, 10);
        // strtol sets end back to its starting point when it finds no number, so used is 0 there
        // and a missing number is told apart from a written 0.
        const auto used = static_cast<std::size_t>(end - (s.c_str() + at));
        at += used;
        return used > 0;
    };
    long w = 0, h = 0, maxval = 0;
    if (!next_number(w) || !next_number(h) || !next_number(maxval)) {
        p.error = "bad header";
        return p;
    }
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    const std::size_t count = static_cast<std::size_t>(w * h);
    if (plain) {
        for (std::size_t k = 0; k < count; ++k) {
            long v = 0;
            if (!next_number(v) || v < 0 || v > maxval) {
                p.error = "bad sample";
                return p;
            }
            p.codes.push_back(static_cast<std::uint32_t>(v));
        }
    } else {
        ++at;  // the single whitespace after maxval
        // Raw samples are read as one byte each, so maxval must stay below 256. The rest of the
        // text must be the raster and nothing more: a 4 by 3 picture needs exactly 12 bytes, and a
        // newline after them is refused.
        if (maxval >= 256 || s.size() - at != count) {
            p.error = "bad raster size";
            return p;
        }
        for (std::size_t k = 0; k < count; ++k)
            p.codes.push_back(static_cast<unsigned char>(s[at + k]));
    }
    return p;
}

// Truevision TGA, uncompressed true-colour (type 2), 24 bits: an 18-byte
// header, the image ID, then blue, green, red per pixel; descriptor bit 5
// set means the first stored line is the top one. The 16-bit code is
// red * 256 + green; blue must be 0.
picture read_tga(const std::string& s) {
    picture p;
    // The length test comes first, since the others index into the 18 header bytes. s[1] must be
    // 0: no colour map.
    if (s.size() < 18 || s[2] != 2 || s[16] != 24 || s[1] != 0) {
        p.error = "not a 24-bit true-colour TGA";
        return p;
    }
    p.width = static_cast<int>(le(s, 12, 2));
    p.height = static_cast<int>(le(s, 14, 2));
    const bool top_first = (static_cast<unsigned char>(s[17]) & 0x20) != 0;
    // The first header byte is the length of the image ID. Going through unsigned char keeps
    // lengths above 127 from turning negative.
    const std::size_t start = 18 + static_cast<unsigned char>(s[0]);
    const auto w = static_cast<std::size_t>(p.width);
    const auto h = static_cast<std::size_t>(p.height);
    // An exact match is asked for, so bytes after the pixels are refused too: 2 by 2 pixels
    // without an ID make 18 + 12 = 30 bytes.
    if (s.size() != start + 3 * w * h) {
        p.error = "bad size";
        return p;
    }
    p.codes.resize(w * h);
    for (std::size_t line = 0; line < h; ++line) {
        const std::size_t stored = top_first ? line : h - 1 - line;
        for (std::size_t j = 0; j < w; ++j) {
            const std::size_t at = start + 3 * (stored * w + j);
            // Decoding goes on after this error, so codes is filled even when blue is wrong.
            if (s[at] != 0) p.error = "blue not 0";
            p.codes[line * w + j] =
                static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) * 256 +
                static_cast<unsigned char>(s[at + 1]);
        }
    }
    return p;
}

// Octave's text format for a matrix: "# name:", "# type: matrix",
// "# rows:", "# columns:", then one text line per row.
picture read_octave(const std::string& s) {
    picture p;
    std::istringstream in(s);
    std::string line;
    int rows = -1, cols = -1;
    bool named = false, matrix = false;
    // Peeking leaves the first row unread for the loop below. The header lines may come in any
    // order.
    while (in.peek() == '#' && std::getline(in, line)) {
        if (line == "# name: land") named = true;
        if (line == "# type: matrix") matrix = true;
        // sscanf leaves its target alone when the line does not match, so both patterns can be
        // tried on each header line, and -1 remains if a size was never given.
        std::sscanf(line.c_str(), "# rows: %d", &rows);
        std::sscanf(line.c_str(), "# columns: %d", &cols);
    }
    if (!named || !matrix || rows < 0 || cols < 0) {
        p.error = "bad header";
        return p;
    }
    p.height = rows;
    p.width = cols;
    for (int r = 0; r < rows; ++r) {
        if (!std::getline(in, line)) {
            p.error = "missing row";
            return p;
        }
        // Each row is parsed from its own line, so a short row cannot borrow numbers from the next
        // one.
        std::istringstream row(line);
        for (int c = 0; c < cols; ++c) {
            double v = 0;
            if (!(row >> v)) {
                p.error = "short row";
                return p;
            }
            p.values.push_back(v);
        }
    }
    // The newline ending the last row has been consumed by now, so one more line, even an empty
    // one, counts as trailing text.
    if (std::getline(in, line)) p.error = "trailing text";
    return p;
}

// MAT-file Level 4: type MOPT (M = 0 little-endian, O = 0, P = 1 single,
// T = 0 full), rows, columns, imaginary flag, name length, the name, then
// the real parts column by column. Output line i is column i.
picture read_mat(const std::string& s) {
    picture p;
    // The type's decimal digits are M, O, P, T, so 0, 0, 1, 0 reads as 10. The word at 12 is the
    // imaginary flag.
    if (s.size() < 20 || le(s, 0, 4) != 10 || le(s, 12, 4) != 0) {
        p.error = "not a real single-precision little-endian matrix";
        return p;
    }
    const std::size_t rows = le(s, 4, 4), cols = le(s, 8, 4), name_len = le(s, 16, 4);
    // The size is settled before the name is compared and the data indexed. The name is matched
    // with its closing zero, so name_len must be 5: a 3 by 3 matrix takes 20 + 5 + 36 = 61 bytes.
    if (s.size() != 20 + name_len + 4 * rows * cols ||
        s.compare(20, name_len, std::string("land\0", 5)) != 0) {
        p.error = "bad name or size";
        return p;
    }
    // Width is the matrix's row count because each stored column is one output line; the data is
    // then read in file order with no transposing.
    p.width = static_cast<int>(rows);
    p.height = static_cast<int>(cols);
    const std::size_t data = 20 + name_len;
    for (std::size_t line = 0; line < cols; ++line)
        for (std::size_t j = 0; j < rows; ++j)
            p.values.push_back(std::bit_cast<float>(le(s, data + 4 * (line * rows + j), 4)));
    return p;
}

// PNG through libpng's reader: 16-bit greyscale, samples high byte first.
picture read_png(const std::filesystem::path& path) {
    picture p;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        p.error = "cannot open";
        return p;
    }
    // libpng's error handler must not return, so it jumps to the setjmp below; warnings are
    // dropped.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp q, png_const_charp) { png_longjmp(q, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    // setjmp gives 0 on the first pass. A libpng failure in the calls below comes back here with
    // 1, and this branch releases the reader and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        p.error = "libpng failed";
        return p;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) != 16 ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        p.error = "not 16-bit grey";
    }
    p.width = static_cast<int>(png_get_image_width(png, info));
    p.height = static_cast<int>(png_get_image_height(png, info));
    row.resize(png_get_rowbytes(png, info));
    for (int y = 0; y < p.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < p.width; ++x)
            p.codes.push_back(static_cast<std::uint32_t>(row[2 * static_cast<std::size_t>(x)]) *
                                  256 +
                              row[2 * static_cast<std::size_t>(x) + 1]);
    }
    // Reads through the IEND chunk and leaves the file position just behind it, which the
    // trailing-byte test needs.
    png_read_end(png, nullptr);
    // Nothing may follow IEND.
    p.trailing = std::fgetc(f) != EOF;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
}

// Raw 16-bit heights: no header, so the side comes from the file size
// (2 bytes per sample, square); each sample low byte first.
picture read_r16(const std::string& s) {
    picture p;
    const std::size_t count = s.size() / 2;
    // Grows to the whole-number square root of count: 18 bytes are 9 samples and give side 3,
    // while 24 bytes are 12 samples, also give 3, and are refused because 9 is not 12. An empty
    // file gives side 0.
    std::size_t side = 0;
    while ((side + 1) * (side + 1) <= count) ++side;
    if (s.size() % 2 != 0 || side * side != count) {
        p.error = "not a square of 16-bit samples";
        return p;
    }
    p.width = p.height = static_cast<int>(side);
    for (std::size_t k = 0; k < count; ++k) p.codes.push_back(le(s, 2 * k, 2));
    return p;
}

// TIFF through libtiff's reader: one channel of 32-bit IEEE floats, line 0
// the top row, read scanline by scanline whatever the strips and
// compression.
picture read_tif(const std::filesystem::path& path) {
    picture p;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        p.error = "libtiff cannot open it";
        return p;
    }
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0, format = 0, channels = 0, photometric = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted getter supplies the TIFF default where a tag is absent, so a file that leaves
    // out its sample format is judged as unsigned integers and refused.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    // This tag has no default. If it is absent the 0 stays, which is not PHOTOMETRIC_MINISBLACK,
    // so the file is refused.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // The scanline size is part of the test because TIFFReadScanline writes that many bytes into
    // line, which holds w floats.
    if (bits != 32 || format != SAMPLEFORMAT_IEEEFP || channels != 1 ||
        photometric != PHOTOMETRIC_MINISBLACK || orientation != ORIENTATION_TOPLEFT ||
        TIFFScanlineSize(tif) != static_cast<tmsize_t>(4 * std::size_t{w})) {
        p.error = "not one channel of 32-bit floats, top row first";
    }
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    std::vector<float> line(w);
    // A layout refused above skips the loop, so no scanline is read into a buffer of the wrong
    // size.
    for (std::uint32_t y = 0; y < h && p.error.empty(); ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) != 1) {
            p.error = "unreadable line";
            break;
        }
        p.values.insert(p.values.end(), line.begin(), line.end());
    }
    // This moves libtiff on to the next directory and gives 0 when there is none, so it has to
    // come after the scanlines.
    if (TIFFReadDirectory(tif) != 0) p.error = "more than one picture";
    TIFFClose(tif);
    return p;
}

picture read_exr(const std::filesystem::path& path) {
    // The temporary TIFF lies beside its source: a.exr becomes a.exr.from-exr.tif. It is removed
    // once read_tif has decoded it.
    const std::filesystem::path tif = path.string() + ".from-exr.tif";
    const run_result r =
        run_command({"oiiotool", path.string(), "-d", "float", "-o", tif.string()});
    picture p;
    if (r.status != 0) {
        p.error = "oiiotool cannot read it: " + r.err;
        return p;
    }
    p = read_tif(tif);
    std::filesystem::remove(tif);
    return p;
}

// Reports and judges nothing. A file that cannot be opened gives all zeros with one_picture false,
// and a tag libtiff does not report keeps its 0.
tif_tags read_tif_tags(const std::filesystem::path& path) {
    tif_tags t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows_per_strip);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &t.format);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.channels);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &t.predictor);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    t.strips = TIFFNumberOfStrips(tif);
    t.big = TIFFIsBigTIFF(tif) != 0;
    // Last of the queries, because it leaves the first directory that the others describe.
    t.one_picture = TIFFReadDirectory(tif) == 0;
    TIFFClose(tif);
    return t;
}

rgb_picture read_png_rgb(const std::filesystem::path& p) {
    rgb_picture d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, p.c_str())) return d;
    // Only true 8-bit RGB is wanted: no palette, grey or alpha to convert.
    const bool rgb8 = image.format == PNG_FORMAT_RGB;
    // Asks for three bytes per pixel whatever is stored, and PNG_IMAGE_SIZE below depends on it.
    // The stored format had to be compared before this overwrites it.
    image.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return d;
    d.width = image.width;
    d.height = image.height;
    // A palette, grey or alpha picture still delivers its pixels and size, but ok stays false.
    d.ok = rgb8;
    return d;
}
