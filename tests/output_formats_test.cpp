// Every format written by save_field and read back by a reader written from
// the format's public definition (libpng's and libtiff's own readers for PNG
// and TIFF): header bytes, sizes, orientation, peak shift, the shared edge
// and every sample.
#include <gtest/gtest.h>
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

#include "decoders.h"
#include "output/formats.h"
#include "output/output_file.h"
#include "output/save.h"
#include "output_fixture.h"
#include "test_support.h"

namespace {

// Saves small fixture fields, decodes each file with read_any and compares the samples with what
// encoded says the format must hold. holds_values tells which array of the decoded picture to
// compare. These three helpers each choose by format and have to agree: a format without its own
// case is read as PNG and expected as 16-bit codes. Other tests skip the decoders and check raw
// bytes: sizes, headers, text and PNG chunks. A save is asserted to succeed before its file is
// read. The last test runs the whole program instead of calling save_field.
picture read_any(file_format type, const std::filesystem::path& path) {
    // The readers that take s decode these bytes; the TIFF, EXR and PNG readers take the path and
    // open the file themselves.
    const std::string s = read_file(path);
    switch (type) {
        case file_format::r16:
            return read_r16(s);
        case file_format::tif:
            return read_tif(path);
        case file_format::exr:
            return read_exr(path);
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
    // 8-bit PGM keeps the high byte of the 16-bit code: 0.5 has code 32767, and 32767 >> 8 is 127.
    // The formats that hold values expect v itself, before any rounding to text.
    switch (type) {
        case file_format::pg8:
            return sample_code(v) >> 8;
        case file_format::oct:
        case file_format::mat:
        case file_format::tif:
        case file_format::exr:
            return v;
        default:
            return sample_code(v);
    }
}

// Has to list the same formats for which encoded returns v; otherwise the round trip would look
// for the samples in the wrong array of the picture.
bool holds_values(file_format type) {
    return type == file_format::oct || type == file_format::mat || type == file_format::tif ||
           type == file_format::exr;
}

// One field to save and read back. peak_x and peak_y are fractions of the side and count only when
// peak is set.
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
            // The name has no extension, so only the format code in the settings can choose the
            // format, and the file must land under exactly this name.
            const auto path = dir / "field";
            output_case oc = set_output(c.n, format.code, path);
            if (c.peak) set_peak(oc, c.n, c.peak_x, c.peak_y);
            oc.s.edge = c.edge;
            const field_mesh m = fixture_mesh(c.n);
            // The returned status tests true on failure, hence ASSERT_FALSE for a save that must
            // succeed.
            ASSERT_FALSE(save(m, oc));
            const picture p = read_any(format.code, path);
            ASSERT_EQ(p.error, "");
            // The repeated border adds one line and one position to the picture, not to the mesh.
            // Both sides are asserted before got uses side as its row length.
            const int side = c.edge ? c.n + 1 : c.n;
            ASSERT_EQ(p.width, side);
            ASSERT_EQ(p.height, side);
            // Rounding to five decimals moves a value by at most half of 0.00001, which is the
            // 5.0e-6 allowed for Octave. Integer codes have to match exactly.
            const bool by_value = holds_values(format.code);
            // Octave holds five decimals; MAT and TIFF the float itself.
            const double tolerance = format.code == file_format::oct ? 5.0e-6 : 0.0;
            // Samples lie line after line from the top, side of them to a line, so the shared edge
            // widens the step between lines as well.
            auto got = [&](int i, int j) {
                const auto k = static_cast<std::size_t>(i * side + j);
                return by_value ? p.values[k] : p.codes[k];
            };
            // The modulo folds index N back to 0 for the shared edge. An ASSERT ends the whole
            // test at the first wrong sample instead of reporting thousands.
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j) {
                    // The shared edge shows the shifted field's line and
                    // position 0 again.
                    const double want =
                        encoded(format.code, expected_value(m, c.n, i % c.n, j % c.n, oc));
                    ASSERT_NEAR(got(i, j), want, tolerance) << "line " << i << " position " << j;
                }
            // Compares the file with itself and without tolerance, so the border has to be the
            // same even where the samples are rounded. Both loops include the corner, which ties
            // position (N, N) to (0, 0).
            if (c.edge) {
                for (int k = 0; k < side; ++k) {
                    ASSERT_EQ(got(c.n, k), got(0, k)) << "last line, position " << k;
                    ASSERT_EQ(got(k, c.n), got(k, 0)) << "line " << k << ", last position";
                }
            }
        }
    }
}

TEST(SaveField, EveryThreadCountWritesTheSameBytes) {
    // Lines encoded on a pool, in rounds of one block of 32 lines per thread
    // while the previous round is written: sizes below one block, a short
    // last block, a short last round, the shared edge and a peak shift.
    struct shared_case {
        int n;
        bool edge;
        bool peak;
    };
    // At N = 65, two threads take 64 lines in the first round and one line in the second, while
    // three threads finish in one round whose last block is a single line. N = 300 with the edge
    // has 301 lines: nine full blocks and 13 lines.
    const shared_case cases[] = {{1, false, false}, {7, true, true},   {40, true, false},
                                 {65, false, true}, {300, true, true}, {1000, false, false}};
    // The pools are built once and serve every format and size, so anything a save left behind in
    // a pool would show in a later one.
    worker_pool pools[] = {worker_pool(2), worker_pool(3), worker_pool(8)};
    for (const format_info& format : formats) {
        for (const shared_case& c : cases) {
            scratch_dir dir;
            // The same name each time: PGM headers record it.
            output_case oc = set_output(c.n, format.code, dir / "field");
            oc.s.edge = c.edge;
            if (c.peak) set_peak(oc, c.n, 0.3f, 0.8f);
            const field_mesh m = fixture_mesh(c.n);
            ASSERT_FALSE(save(m, oc));
            // The save without a pool is the reference; the saves on pools then overwrite the same
            // file.
            const std::string alone = read_file(dir / "field");
            for (worker_pool& pool : pools) {
                SCOPED_TRACE(std::string(format.word) + " N=" + std::to_string(c.n) + " on " +
                             std::to_string(pool.size()) + " threads");
                recording_sink progress;
                ASSERT_FALSE(save(m, oc, &progress, &pool));
                EXPECT_EQ(progress.out, "saving...file written\n");
                const std::string shared = read_file(dir / "field");
                // Checked first, so that a difference in length is reported as two numbers.
                ASSERT_EQ(shared.size(), alone.size());
                // Comparing to a bool keeps a mismatch from printing both whole files.
                EXPECT_TRUE(shared == alone);
                // Overwriting must leave just the one file in the folder, with no temporary file
                // beside it.
                EXPECT_EQ(names_in(dir.path()).size(), 1u);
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
    // For N = 9 and 0.99, 9 * 0.99 = 8.91 truncates to 8. The shift is 5 - 8 = -3, so position 8
    // shows mesh x = 5, the peak.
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
        // Only 1.0 reaches code 65535; the next largest fixture value, 0.9999, gives 65528. A
        // second hit would mean that the peak was written twice.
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
    // Each size is a fixed header plus the bytes per sample times the side squared: 18 and 3 for
    // TGA, 25 and 4 for MAT, no header and 2 for R16. With the edge the side is N + 1, so 128
    // becomes 129.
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
        // The match starts at the newline that ends the size line, so the samples begin five bytes
        // after it.
        const std::size_t end = s.find("\n255\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(s.size() - (end + 5), static_cast<std::size_t>(n * n)) << n;
    }
}

TEST(SaveField, BinaryHeaderBytes) {
    scratch_dir dir;
    ASSERT_FALSE(save(fixture_mesh(300), set_output(300, file_format::tga, dir / "f.tga")));
    // The pair 44, 1 is the side 300, low byte first: 44 + 1 * 256. A side above 255 is needed for
    // both bytes to matter.
    const std::vector<std::uint8_t> tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1, 44, 1, 24, 32};
    EXPECT_EQ(bytes_of(read_file(dir / "f.tga").substr(0, 18)), tga);

    ASSERT_FALSE(save(fixture_mesh(300), set_output(300, file_format::mat, dir / "f.mat")));
    const std::vector<std::uint8_t> mat{10, 0, 0, 0, 44, 1, 0, 0,   44,  1,   0,   0, 0,
                                        0,  0, 0, 5, 0,  0, 0, 'l', 'a', 'n', 'd', 0};
    // The header takes 25 bytes and the first float four, so the second sample starts at byte 29.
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
    // vsnprintf returns the full length even when it has to cut the text, so the result must fit
    // in buf. The callers here format one number at a time, at most eight characters.
    const int len = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return std::string(buf, static_cast<std::size_t>(len));
}

TEST(SaveField, TextFormatsAreWhatPrintfWrites) {
    const int n = 37;
    for (file_format type : {file_format::pgm, file_format::oct}) {
        scratch_dir dir;
        output_case oc = set_output(n, type, dir / "f.txt");
        // Uneven shifts, 5 - 11 = -6 and 2 - 22 = -20, make swapped axes or a missing wrap show up
        // in the text.
        set_peak(oc, n, 0.3f, 0.6f);
        const field_mesh m = fixture_mesh(n);
        ASSERT_FALSE(save(m, oc));
        std::string want;
        if (type == file_format::pgm) {
            want =
                "P2\n# from hevrit: -name " + (dir / "f.txt").string() +
                " -dim 2.15 -power 1.20 -mesh 37 \n# -peak 0.30 0.60 \n# -seed 42 \n37 37\n65535\n";
        } else {
            want = "# name: land\n# type: matrix\n# rows: 37\n# columns: 37\n";
        }
        // Every number is followed by a space, the last of a line included, before the newline.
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
    field_mesh m;
    m.allocate(1);
    // Filled by hand because fixture_mesh gives 0.0 for N = 1, where the fixture has no peak.
    m.height(0) = 1.0f;
    ASSERT_FALSE(save(m, oc));
    const std::string s = read_file(dir / "one.pgm");
    const std::string tail = "\n# -seed 42 \n1 1\n65535\n65535 \n";
    // Without this check a short file would make the unsigned subtraction below wrap around, and
    // substr would throw.
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
}

TEST(SaveField, CommentBlockVariants) {
    // set changes the settings after set_output has filled them, so each case differs from the
    // defaults only in the options it names.
    struct comment_case {
        const char* what;
        void (*set)(settings&);
        const char* lines;  // after the first line
    };
    // The expected order is peak, seed, bands, craters, limit, edge, whatever order the settings
    // were made in. Two-decimal ties go to even: 0.125 prints as 0.12 and 1.125 as 1.12. The
    // crater and limit lines have no space before their newline; the others do.
    const comment_case cases[] = {
        {"defaults", [](settings&) {}, "# -seed 42 \n"},
        {"peak",
         [](settings& s) {
             s.peak = peak_place{0.125f, 1.0f};
         },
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
            // In the edge case the first line still says -mesh 4, while the size line says 5 5.
            const std::string want = magic + "# from hevrit: -name " + (dir / "c.pgm").string() +
                                     " -dim 2.15 -power 1.20 -mesh 4 \n" + c.lines + side + " " +
                                     side + "\n" + max;
            // Compares only the header; the samples after it are left to the other tests.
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
        // A chunk is a 4-byte length, a 4-byte kind, the data and a 4-byte checksum: 12 bytes
        // around len bytes of data, which start at at + 8.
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
                // PNG stores gamma times 100000, so this is a gamma of 1: the samples are linear
                // heights.
                EXPECT_EQ(be(s, at + 8), 100000u);
            }
            if (kind == "sBIT") {
                EXPECT_EQ(len, 1u);
                EXPECT_EQ(static_cast<unsigned char>(s[at + 8]), 16);
            }
            // A run of IDAT chunks counts as one, since the data may be split anywhere. Any other
            // repeated kind, or an IDAT run broken by another chunk, adds an entry and fails the
            // comparison below.
            if (kinds.empty() || kinds.back() != kind || kind != "IDAT") kinds.push_back(kind);
            at += 12 + len;
        }
        // Fails when a wrong length jumps past the end, or when stray bytes follow the last chunk.
        EXPECT_EQ(at, s.size());
        EXPECT_EQ(kinds, (std::vector<std::string>{"IHDR", "gAMA", "sBIT", "IDAT", "IEND"})) << n;
    }
}

TEST(SaveField, PngOfConstantFields) {
    // 0.5 * 65535 is 32767.5 and truncates to 32767. Its two bytes differ, 0x7f and 0xff, so
    // swapped bytes would be noticed, which the code 65535 cannot show.
    for (const auto& [v, code] : {std::pair{1.0f, 65535u}, std::pair{0.5f, 32767u}}) {
        scratch_dir dir;
        const output_case oc = set_output(5, file_format::png, dir / "f.png");
        field_mesh m;
        m.allocate(5);
        for (std::size_t k = 0; k < 25; ++k) m.height(k) = v;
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
    // The largest float below 1 must not round up to 65535; that code belongs to 1.0 alone.
    EXPECT_EQ(sample_code(std::nextafter(1.0f, 0.0f)), 65534u);
    EXPECT_EQ(sample_code(0.9999f), 65528u);  // 65528.4465...
}

TEST(SampleCode, RefusesValuesOutsideTheField) {
    // With assertions on (the sanitizer build) the broken invariant stops
    // the process; the optimised build still gives a defined code.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(sample_code(std::nanf("")), 0u), "");
    // Without assertions, a value below the range gives the lowest code and one above it the
    // highest.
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
TEST(EdgeTiles, OneSeedJoinsExactly) {
    const int n = 64;
    scratch_dir dir;
    // With N = 64 the peak lands at position 16 in a and 48 in b, so the two shifts differ by 32,
    // half a tile.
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
        // Position 40 of b shows position (40 + 32) % 64 = 8 of a. The loop runs to N, so the
        // repeated column is compared as well. Exact equality is possible because TIFF holds the
        // floats themselves.
        for (int j = 0; j <= n; ++j)
            ASSERT_EQ(at(b, i, j), at(a, i, (j + n / 2) % n)) << "line " << i << " position " << j;
        ASSERT_EQ(at(a, i, n), at(a, i, 0));
        ASSERT_EQ(at(b, i, 0), at(a, i, n / 2));  // b continues a from its middle
    }
    // The border lines too: line N of each tile is its line 0.
    for (int j = 0; j <= n; ++j) ASSERT_EQ(at(a, n, j), at(a, 0, j));
}

}  // namespace
