// Every format written by save_field and read back by a reader written from
// the format's public definition (libpng's and libtiff's own readers for PNG
// and TIFF): header bytes, sizes, orientation, peak shift, the shared edge
// and every sample.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "output/formats.h"
#include "output/output_file.h"
#include "output/save.h"
#include "output_fixture.h"
#include "test_support.h"

namespace {

// A decoded file: lines of samples, line 0 first. Integer formats fill
// codes, the matrix formats fill values.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> codes;
    std::vector<double> values;
    std::string error;  // why the file could not be read
};

std::uint32_t le(const std::string& s, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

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
    auto next_number = [&](long& out) {
        for (;;) {
            while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
            if (at < s.size() && s[at] == '#') {
                while (at < s.size() && s[at] != '\n') ++at;
                continue;
            }
            break;
        }
        char* end = nullptr;
        out = std::strtol(s.c_str() + at, &end, 10);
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
    if (s.size() < 18 || s[2] != 2 || s[16] != 24 || s[1] != 0) {
        p.error = "not a 24-bit true-colour TGA";
        return p;
    }
    p.width = static_cast<int>(le(s, 12, 2));
    p.height = static_cast<int>(le(s, 14, 2));
    const bool top_first = (static_cast<unsigned char>(s[17]) & 0x20) != 0;
    const std::size_t start = 18 + static_cast<unsigned char>(s[0]);
    const auto w = static_cast<std::size_t>(p.width);
    const auto h = static_cast<std::size_t>(p.height);
    if (s.size() != start + 3 * w * h) {
        p.error = "bad size";
        return p;
    }
    p.codes.resize(w * h);
    for (std::size_t line = 0; line < h; ++line) {
        const std::size_t stored = top_first ? line : h - 1 - line;
        for (std::size_t j = 0; j < w; ++j) {
            const std::size_t at = start + 3 * (stored * w + j);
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
    while (in.peek() == '#' && std::getline(in, line)) {
        if (line == "# name: land") named = true;
        if (line == "# type: matrix") matrix = true;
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
    if (std::getline(in, line)) p.error = "trailing text";
    return p;
}

// MAT-file Level 4: type MOPT (M = 0 little-endian, O = 0, P = 1 single,
// T = 0 full), rows, columns, imaginary flag, name length, the name, then
// the real parts column by column. Output line i is column i.
picture read_mat(const std::string& s) {
    picture p;
    if (s.size() < 20 || le(s, 0, 4) != 10 || le(s, 12, 4) != 0) {
        p.error = "not a real single-precision little-endian matrix";
        return p;
    }
    const std::size_t rows = le(s, 4, 4), cols = le(s, 8, 4), name_len = le(s, 16, 4);
    if (s.size() != 20 + name_len + 4 * rows * cols ||
        s.compare(20, name_len, std::string("land\0", 5)) != 0) {
        p.error = "bad name or size";
        return p;
    }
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
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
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
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
}

// Raw 16-bit heights: no header, so the side comes from the file size
// (2 bytes per sample, square); each sample low byte first.
picture read_r16(const std::string& s) {
    picture p;
    const std::size_t count = s.size() / 2;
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
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (bits != 32 || format != SAMPLEFORMAT_IEEEFP || channels != 1 ||
        photometric != PHOTOMETRIC_MINISBLACK || orientation != ORIENTATION_TOPLEFT ||
        TIFFScanlineSize(tif) != static_cast<tmsize_t>(4 * std::size_t{w})) {
        p.error = "not one channel of 32-bit floats, top row first";
    }
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    std::vector<float> line(w);
    for (std::uint32_t y = 0; y < h && p.error.empty(); ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) != 1) {
            p.error = "unreadable line";
            break;
        }
        p.values.insert(p.values.end(), line.begin(), line.end());
    }
    if (TIFFReadDirectory(tif) != 0) p.error = "more than one picture";
    TIFFClose(tif);
    return p;
}

picture read_any(file_format type, const std::filesystem::path& path) {
    const std::string s = read_file(path);
    switch (type) {
        case file_format::r16:
            return read_r16(s);
        case file_format::tif:
            return read_tif(path);
        case file_format::pgm:
        case file_format::pg8:
            return read_pgm(s);
        case file_format::tga:
            return read_tga(s);
        case file_format::oct:
            return read_octave(s);
        case file_format::mat:
            return read_mat(s);
        default:
            return read_png(path);
    }
}

// The code or value the format must hold for a field value.
double encoded(file_format type, float v) {
    switch (type) {
        case file_format::pg8:
            return sample_code(v) >> 8;
        case file_format::oct:
        case file_format::mat:
        case file_format::tif:
            return v;
        default:
            return sample_code(v);
    }
}

bool holds_values(file_format type) {
    return type == file_format::oct || type == file_format::mat || type == file_format::tif;
}

struct round_trip_case {
    int n;
    bool peak;
    float peak_x, peak_y;
    bool edge;
};

TEST(SaveField, EveryFormatHoldsEverySampleInPlace) {
    // N = 40 spans more than one sweep of gathered lines and a short last
    // one; with -edge, N = 31 makes the 32 lines of one sweep end exactly at
    // the repeated line.
    const round_trip_case cases[] = {
        {1, false, 0, 0, false},       {7, false, 0, 0, false},       {7, true, 0.5f, 0.25f, false},
        {40, true, 1.0f, 1.0f, false}, {40, true, 0.1f, 0.9f, false}, {33, false, 0, 0, false},
        {1, false, 0, 0, true},        {7, true, 0.5f, 0.25f, true},  {31, false, 0, 0, true},
        {40, true, 0.1f, 0.9f, true},  {300, true, 0.3f, 0.7f, true},
    };
    for (const format_info& format : formats) {
        for (const round_trip_case& c : cases) {
            SCOPED_TRACE(std::string(format.word) + " N=" + std::to_string(c.n) +
                         (c.peak ? " peak" : "") + (c.edge ? " edge" : ""));
            scratch_dir dir;
            const auto path = dir / "field";
            output_case oc = set_output(c.n, format.code, path);
            if (c.peak) set_peak(oc, c.n, c.peak_x, c.peak_y);
            oc.s.edge = c.edge;
            const complex_mesh m = fixture_mesh(c.n);
            ASSERT_FALSE(save(m, oc));
            const picture p = read_any(format.code, path);
            ASSERT_EQ(p.error, "");
            const int side = c.edge ? c.n + 1 : c.n;
            ASSERT_EQ(p.width, side);
            ASSERT_EQ(p.height, side);
            const bool by_value = holds_values(format.code);
            // Octave holds five decimals; MAT and TIFF the float itself.
            const double tolerance = format.code == file_format::oct ? 5.0e-6 : 0.0;
            auto got = [&](int i, int j) {
                const auto k = static_cast<std::size_t>(i * side + j);
                return by_value ? p.values[k] : p.codes[k];
            };
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j) {
                    // The shared edge shows the shifted field's line and
                    // position 0 again.
                    const double want =
                        encoded(format.code, expected_value(m, c.n, i % c.n, j % c.n, oc));
                    ASSERT_NEAR(got(i, j), want, tolerance) << "line " << i << " position " << j;
                }
            if (c.edge) {
                for (int k = 0; k < side; ++k) {
                    ASSERT_EQ(got(c.n, k), got(0, k)) << "last line, position " << k;
                    ASSERT_EQ(got(k, c.n), got(k, 0)) << "line " << k << ", last position";
                }
            }
        }
    }
}

TEST(SaveField, PeakLandsWhereAsked) {
    struct peak_case {
        int n;
        float fx, fy;
        int position, line;
    };
    const peak_case cases[] = {
        {128, 0.0f, 0.0f, 0, 0},
        {128, 1.0f, 1.0f, 0, 0},  // trunc(N * 1) = N wraps to 0
        {128, 0.5f, 0.25f, 64, 32},
        {9, 0.99f, 0.0f, 8, 0},
    };
    for (const peak_case& c : cases) {
        SCOPED_TRACE(c.n);
        scratch_dir dir;
        output_case oc = set_output(c.n, file_format::tga, dir / "f.tga");
        set_peak(oc, c.n, c.fx, c.fy);
        ASSERT_FALSE(save(fixture_mesh(c.n), oc));
        const picture p = read_tga(read_file(dir / "f.tga"));
        ASSERT_EQ(p.error, "");
        const auto at = static_cast<std::size_t>(c.line * c.n + c.position);
        EXPECT_EQ(p.codes[at], 65535u);
        EXPECT_EQ(std::count(p.codes.begin(), p.codes.end(), 65535u), 1);
    }
}

TEST(SaveField, FileSizes) {
    struct size_case {
        file_format type;
        int n;
        bool edge;
        std::size_t size;
    };
    const size_case cases[] = {
        {file_format::tga, 1, false, 18 + 3},
        {file_format::tga, 128, false, 18 + 3 * 128 * 128},
        {file_format::mat, 1, false, 25 + 4},
        {file_format::mat, 50, false, 25 + 4 * 50 * 50},
        {file_format::r16, 1, false, 2},
        {file_format::r16, 50, false, 2 * 50 * 50},
        {file_format::tga, 128, true, 18 + 3 * 129 * 129},
        {file_format::mat, 50, true, 25 + 4 * 51 * 51},
        {file_format::r16, 1, true, 2 * 2 * 2},
        {file_format::r16, 64, true, 2 * 65 * 65},
    };
    for (const size_case& c : cases) {
        scratch_dir dir;
        output_case oc = set_output(c.n, c.type, dir / "f");
        oc.s.edge = c.edge;
        ASSERT_FALSE(save(fixture_mesh(c.n), oc));
        EXPECT_EQ(read_file(dir / "f").size(), c.size)
            << format_of(c.type).word << " " << c.n << " " << c.edge;
    }
    // P5: exactly N * N bytes after the "255\n" that ends the header.
    for (int n : {1, 50}) {
        scratch_dir dir;
        ASSERT_FALSE(save(fixture_mesh(n), set_output(n, file_format::pg8, dir / "f")));
        const std::string s = read_file(dir / "f");
        const std::size_t end = s.find("\n255\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(s.size() - (end + 5), static_cast<std::size_t>(n * n)) << n;
    }
}

TEST(SaveField, BinaryHeaderBytes) {
    scratch_dir dir;
    ASSERT_FALSE(save(fixture_mesh(300), set_output(300, file_format::tga, dir / "f.tga")));
    const std::vector<std::uint8_t> tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1, 44, 1, 24, 32};
    EXPECT_EQ(bytes_of(read_file(dir / "f.tga").substr(0, 18)), tga);

    ASSERT_FALSE(save(fixture_mesh(300), set_output(300, file_format::mat, dir / "f.mat")));
    const std::vector<std::uint8_t> mat{10, 0, 0, 0, 44, 1, 0, 0,   44,  1,   0,   0, 0,
                                        0,  0, 0, 5, 0,  0, 0, 'l', 'a', 'n', 'd', 0};
    const std::string s = read_file(dir / "f.mat");
    EXPECT_EQ(bytes_of(s.substr(0, 25)), mat);
    // The sample at line 0, position 1 is 0.5: 0x3f000000 little-endian.
    EXPECT_EQ(bytes_of(s.substr(29, 4)), (std::vector<std::uint8_t>{0, 0, 0, 0x3f}));
}

// The two text formats byte for byte against printf with the formats the
// files are defined by.
std::string printf_text(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int len = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return std::string(buf, static_cast<std::size_t>(len));
}

TEST(SaveField, TextFormatsAreWhatPrintfWrites) {
    const int n = 37;
    for (file_format type : {file_format::pgm, file_format::oct}) {
        scratch_dir dir;
        output_case oc = set_output(n, type, dir / "f.txt");
        set_peak(oc, n, 0.3f, 0.6f);
        const complex_mesh m = fixture_mesh(n);
        ASSERT_FALSE(save(m, oc));
        std::string want;
        if (type == file_format::pgm) {
            want =
                "P2\n# from hevrit: -name " + (dir / "f.txt").string() +
                " -dim 2.15 -power 1.20 -mesh 37 \n# -peak 0.30 0.60 \n# -seed 42 \n37 37\n65535\n";
        } else {
            want = "# name: land\n# type: matrix\n# rows: 37\n# columns: 37\n";
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const float v = expected_value(m, n, i, j, oc);
                want += type == file_format::pgm
                            ? printf_text("%lu ", static_cast<unsigned long>(sample_code(v)))
                            : printf_text("%1.5f ", static_cast<double>(v));
            }
            want += "\n";
        }
        EXPECT_EQ(read_file(dir / "f.txt"), want) << format_of(type).word;
    }
}

TEST(SaveField, SingleSampleP2) {
    scratch_dir dir;
    const output_case oc = set_output(1, file_format::pgm, dir / "one.pgm");
    complex_mesh m;
    m.allocate(1);
    m.re(0) = 1.0f;
    ASSERT_FALSE(save(m, oc));
    const std::string s = read_file(dir / "one.pgm");
    const std::string tail = "\n# -seed 42 \n1 1\n65535\n65535 \n";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
}

TEST(SaveField, CommentBlockVariants) {
    struct comment_case {
        const char* what;
        void (*set)(settings&);
        const char* lines;  // after the first line
    };
    const comment_case cases[] = {
        {"defaults", [](settings&) {}, "# -seed 42 \n"},
        {"peak", [](settings& s) { s.peak = peak_place{0.125f, 1.0f}; },
         "# -peak 0.12 1.00 \n# -seed 42 \n"},
        {"two extra bands",
         [](settings& s) {
             s.bands.push_back(band{2.5, 0.25});
             s.bands.push_back(band{1.125, 2.0});
         },
         "# -seed 42 \n# -ad 2.50 0.25 \n# -ad 1.12 2.00 \n"},
        {"craters and limit",
         [](settings& s) {
             s.craters = true;
             s.crater_density = 0.5;
             s.crater_depth = 1.25;
             s.crater_size = 3.0;
             s.limit = limits{-0.5, 2.0};
         },
         "# -seed 42 \n# -craters 0.5 1.25 3.00\n# -limit -5.0e-01 2.0e+00\n"},
        {"edge after every other line",
         [](settings& s) {
             s.limit = limits{0.0, 1.0};
             s.edge = true;
         },
         "# -seed 42 \n# -limit 0.0e+00 1.0e+00\n# -edge \n"},
    };
    for (const comment_case& c : cases) {
        for (file_format type : {file_format::pgm, file_format::pg8}) {
            scratch_dir dir;
            output_case oc = set_output(4, type, dir / "c.pgm");
            c.set(oc.s);
            ASSERT_FALSE(save(fixture_mesh(4), oc));
            const std::string magic = type == file_format::pgm ? "P2\n" : "P5\n";
            const std::string max = type == file_format::pgm ? "65535\n" : "255\n";
            // The first line names the mesh; the size line the picture.
            const std::string side = std::to_string(output_side(oc.s));
            const std::string want = magic + "# from hevrit: -name " + (dir / "c.pgm").string() +
                                     " -dim 2.15 -power 1.20 -mesh 4 \n" + c.lines + side + " " +
                                     side + "\n" + max;
            EXPECT_EQ(read_file(dir / "c.pgm").substr(0, want.size()), want) << c.what;
        }
    }
}

TEST(SaveField, PngChunksInOrder) {
    for (int n : {1, 200}) {
        scratch_dir dir;
        ASSERT_FALSE(save(fixture_mesh(n), set_output(n, file_format::png, dir / "f.png")));
        const std::string s = read_file(dir / "f.png");
        ASSERT_EQ(bytes_of(s.substr(0, 8)),
                  (std::vector<std::uint8_t>{137, 80, 78, 71, 13, 10, 26, 10}));
        std::vector<std::string> kinds;
        std::size_t at = 8;
        while (at + 12 <= s.size()) {
            const std::uint32_t len = be(s, at);
            const std::string kind = s.substr(at + 4, 4);
            if (kind == "IHDR") {
                EXPECT_EQ(len, 13u);
                EXPECT_EQ(be(s, at + 8), static_cast<std::uint32_t>(n));
                EXPECT_EQ(be(s, at + 12), static_cast<std::uint32_t>(n));
                EXPECT_EQ(bytes_of(s.substr(at + 16, 5)),
                          (std::vector<std::uint8_t>{16, 0, 0, 0, 0}));
            }
            if (kind == "gAMA") {
                EXPECT_EQ(be(s, at + 8), 100000u);
            }
            if (kind == "sBIT") {
                EXPECT_EQ(len, 1u);
                EXPECT_EQ(static_cast<unsigned char>(s[at + 8]), 16);
            }
            if (kinds.empty() || kinds.back() != kind || kind != "IDAT") kinds.push_back(kind);
            at += 12 + len;
        }
        EXPECT_EQ(at, s.size());
        EXPECT_EQ(kinds, (std::vector<std::string>{"IHDR", "gAMA", "sBIT", "IDAT", "IEND"})) << n;
    }
}

TEST(SaveField, PngOfConstantFields) {
    for (const auto& [v, code] : {std::pair{1.0f, 65535u}, std::pair{0.5f, 32767u}}) {
        scratch_dir dir;
        const output_case oc = set_output(5, file_format::png, dir / "f.png");
        complex_mesh m;
        m.allocate(5);
        for (std::size_t k = 0; k < 25; ++k) m.re(k) = v;
        ASSERT_FALSE(save(m, oc));
        const picture p = read_png(dir / "f.png");
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.codes, std::vector<std::uint32_t>(25, code));
    }
}

TEST(SampleCode, TruncatesTheProduct) {
    EXPECT_EQ(sample_code(0.0f), 0u);
    EXPECT_EQ(sample_code(0.5f), 32767u);
    EXPECT_EQ(sample_code(1.0f), 65535u);
    EXPECT_EQ(sample_code(std::nextafter(1.0f, 0.0f)), 65534u);
    EXPECT_EQ(sample_code(0.9999f), 65528u);  // 65528.4465...
}

TEST(SampleCode, RefusesValuesOutsideTheField) {
    // Debug builds stop on the broken invariant; release builds still give
    // a defined code.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(sample_code(std::nanf("")), 0u), "");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(sample_code(-0.25f), 0u), "");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(sample_code(2.0f), 65535u), "");
}

}  // namespace

namespace {

// Tiles for an engine, made by the program: the same seed with its peak
// placed half a tile further along gives the same periodic terrain moved by
// N/2, and with -edge each tile's repeated border is that of the moved
// field, so a tile's right edge is exactly the left edge of the tile that
// continues it.
TEST(SaveRun, EdgeTilesOfOneSeedJoinExactly) {
    const int n = 64;
    scratch_dir dir;
    for (const auto& [name, peak_x] : {std::pair{"a.tif", "0.25"}, std::pair{"b.tif", "0.75"}}) {
        const run_result r = run_hevrit({"-m", std::to_string(n), "-s", "5", "-c", "-edge", "-t",
                                         "tif", "-pe", peak_x, "0.5", "-n", name},
                                        dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const picture a = read_tif(dir / "a.tif");
    const picture b = read_tif(dir / "b.tif");
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    ASSERT_EQ(a.width, n + 1);
    ASSERT_EQ(b.height, n + 1);
    const auto side = static_cast<std::size_t>(n + 1);
    auto at = [&](const picture& p, int i, int j) {
        return p.values[static_cast<std::size_t>(i) * side + static_cast<std::size_t>(j)];
    };
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j)
            ASSERT_EQ(at(b, i, j), at(a, i, (j + n / 2) % n)) << "line " << i << " position " << j;
        ASSERT_EQ(at(a, i, n), at(a, i, 0));
        ASSERT_EQ(at(b, i, 0), at(a, i, n / 2));  // b continues a from its middle
    }
    // The border lines too: line N of each tile is its line 0.
    for (int j = 0; j <= n; ++j) ASSERT_EQ(at(a, n, j), at(a, 0, j));
}

}  // namespace
