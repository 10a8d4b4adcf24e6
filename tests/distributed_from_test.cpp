// hevrit-mpi starting from a heightfield file: for every reader (16-bit
// PNG, PGM as text and as 8- and 16-bit binary, TIFF in strips and in
// tiles, a GeoTIFF) on 1 to 4 processes and odd and prime sizes, the
// console text and the files are hevrit's; a file refused on the way is
// refused with hevrit's message and status, by every process, with no file
// written.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

namespace fs = std::filesystem;

const fs::path stars_olinda = "/usr/lib/R/site-library/stars/tif/olinda_dem_utm25s.tif";

// A binary PGM of 16-bit values (the maximum 65535 or less) made by hand,
// with a unique highest value off the diagonal.
void write_p5_16(const fs::path& p, int n, int maxval) {
    std::string s =
        "P5\n" + std::to_string(n) + " " + std::to_string(n) + "\n" + std::to_string(maxval) + "\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int v = (x * 37 + y * y * 11) % maxval;
            if (x == 5 && y == 2) v = maxval;
            s += static_cast<char>(v >> 8);
            s += static_cast<char>(v & 0xFF);
        }
    write_text(p, s);
}

// A float TIFF in strips of the given values, line after line.
void write_float_tiff(const fs::path& p, int n, const std::vector<float>& values) {
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, n);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, n);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<float> line(static_cast<std::size_t>(n));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x)
            line[static_cast<std::size_t>(x)] = values[static_cast<std::size_t>(y * n + x)];
        ASSERT_EQ(TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
    TIFFClose(tif);
}

// The inputs, made once: by hevrit, by libtiff's tiffcp from hevrit's
// TIFF, and by hand.
class DistributedFrom : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        inputs = new scratch_dir;
        const fs::path& d = inputs->path();
        const std::vector<std::vector<std::string>> made = {
            {"-m", "129", "-s", "3", "-t", "png", "-n", "png129.png"},
            {"-m", "61", "-s", "4", "-t", "pgm", "-n", "text61.pgm"},
            {"-m", "64", "-s", "5", "-t", "pg8", "-n", "bin64.pgm"},
            {"-m", "64", "-s", "6", "-t", "tif", "-n", "strips64.tif"},
            {"-m", "3", "-s", "7", "-t", "pgm", "-n", "tiny3.pgm"},
        };
        for (const auto& args : made) ASSERT_EQ(run_hevrit(args, d).status, 0) << args.back();
        // Tiles of 16 lines: on three processes (lines 22, 22, 20) a row of
        // tiles crosses from one process's lines to the next.
        for (const auto& [name, codec] :
             {std::pair{"tiles64.tif", "none"}, std::pair{"zip64.tif", "zip"}}) {
            const run_result r = run_command({"tiffcp", "-c", codec, "-t", "-w", "16", "-l", "16",
                                              (d / "strips64.tif").string(), (d / name).string()});
            ASSERT_EQ(r.status, 0) << "tiffcp (libtiff-tools) must be installed: " << r.err;
        }
        write_p5_16(d / "p5-37.pgm", 37, 60000);
    }
    static void TearDownTestSuite() {
        delete inputs;
        inputs = nullptr;
    }
    static fs::path input(const std::string& name) { return inputs->path() / name; }
    static scratch_dir* inputs;
};

scratch_dir* DistributedFrom::inputs = nullptr;

// Runs both programs on args: the console text and every file must agree,
// and the files named must be among them.
void expect_same_run(int p, const std::vector<std::string>& args,
                     const std::vector<std::string>& files) {
    const std::vector<std::string> names = ::expect_same_run(p, args);
    for (const std::string& name : files)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " missing";
}

struct from_case {
    std::string input;
    std::vector<std::string> options;
    std::vector<std::string> types;
};

// The case as the test's name shows it.
void PrintTo(const from_case& c, std::ostream* os) {
    *os << c.input;
    for (const std::string& o : c.options) *os << ' ' << o;
    for (const std::string& t : c.types) *os << " -type " << t;
}

// One input a test, so that each gets its own time on a loaded machine.
class DistributedFromCase : public DistributedFrom,
                            public ::testing::WithParamInterface<from_case> {};

TEST_P(DistributedFromCase, SameBytesAsHevrit) {
    const from_case& c = GetParam();
    for (const std::string& type : c.types)
        for (int p = 1; p <= 4; ++p) {
            SCOPED_TRACE(c.input + " -type " + type + " P=" + std::to_string(p));
            std::vector<std::string> args = {
                "-from", input(c.input).string(), "-seed", "9", "-type", type, "-name", "f",
                "-nobar"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            std::vector<std::string> files = {"f"};
            for (const char* picture : {"p.png", "n.png"})
                for (const std::string& o : c.options)
                    if (o == picture) files.push_back(picture);
            expect_same_run(p, args, files);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DistributedFromCase,
    ::testing::Values(
        from_case{"png129.png", {"-peak", "0.3", "0.7"}, {"tga", "png", "tif"}},
        from_case{"text61.pgm", {"-edge", "-peak", "0.9", "0.1"}, {"pgm", "r16"}},
        from_case{"bin64.pgm",
                  {"-wrapoff", "-craters", "-preview", "p.png", "-normals", "n.png"},
                  {"pg8"}},
        from_case{"strips64.tif",
                  {"-craters", "2", "1", "3", "-water", "0.4", "-preview", "p.png"},
                  {"oct", "mat"}},
        from_case{"tiles64.tif", {"-edge"}, {"tif", "pgm"}},
        from_case{"zip64.tif", {"-peak", "0.5", "0.5"}, {"png"}},
        from_case{"p5-37.pgm", {"-peak", "0.2", "0.9", "-normals", "n.png"}, {"pgm", "tga"}},
        from_case{"tiny3.pgm", {}, {"oct"}}));

// A GeoTIFF's place on the map goes on to the TIFF written from it, as
// hevrit carries it, on every process count.
TEST_F(DistributedFrom, GeoTiffKeepsItsPlace) {
    ASSERT_TRUE(fs::exists(stars_olinda)) << "the test set-up installs r-cran-stars";
    for (int p : {2, 3}) {
        SCOPED_TRACE("P=" + std::to_string(p));
        expect_same_run(p,
                        {"-from", stars_olinda.string(), "-type", "tif", "-name", "f.tif", "-seed",
                         "1", "-nobar", "-edge"},
                        {"f.tif"});
    }
}

// Refusals: before any line (no file, a header that claims too much), on
// the way while other processes wait for their lines (a value past the
// maximum in a late line), after the last line (a value that is not a
// number), and after the read (a -mesh that disagrees). Every process ends
// with hevrit's message and status, and nothing is written.
TEST_F(DistributedFrom, RefusalsAreHevrits) {
    scratch_dir bad;
    const fs::path& d = bad.path();
    {
        // 40 x 40, maximum 200, and 250 in line 30.
        std::string s = "P5\n40 40\n200\n";
        for (int k = 0; k < 40 * 40; ++k) s += static_cast<char>(k == 30 * 40 + 7 ? 250 : k % 200);
        write_text(d / "late.pgm", s);
        write_text(d / "short.pgm", "P5\n40 40\n255\n" + std::string(100, 'x'));
        std::string text = "P2\n5 5\n9\n";
        for (int k = 0; k < 25; ++k) text += (k == 23 ? "12 " : "3 ");
        write_text(d / "late-text.pgm", text);
        std::vector<float> values(40 * 40, 0.5f);
        values[39 * 40 + 3] = std::numeric_limits<float>::quiet_NaN();
        write_float_tiff(d / "nan.tif", 40, values);
    }
    const std::vector<std::vector<std::string>> cases = {
        {"-from", (d / "none.png").string()},
        {"-from", (d / "short.pgm").string()},
        {"-from", (d / "late.pgm").string()},
        {"-from", (d / "late-text.pgm").string()},
        {"-from", (d / "nan.tif").string()},
        {"-from", input("text61.pgm").string(), "-mesh", "64"},
    };
    for (const auto& from : cases) {
        for (int p : {2, 3, 4}) {
            SCOPED_TRACE(from[1] + " P=" + std::to_string(p));
            std::vector<std::string> args = {"-seed", "1", "-name", "f", "-nobar"};
            args.insert(args.end(), from.begin(), from.end());
            scratch_dir one;
            scratch_dir many;
            const run_result want = run_hevrit(args, one.path());
            const run_result got = run_mpi(p, args, many.path());
            EXPECT_EQ(want.status, 1);
            EXPECT_EQ(got.status, 1);
            ASSERT_FALSE(want.out.empty());
            EXPECT_EQ(got.out, want.out);
            EXPECT_TRUE(fs::is_empty(many.path()));
        }
    }
}

// A GeoTIFF's GDAL_NODATA tag that marks no cell changes nothing, and a
// file of no-data alone is refused with hevrit's message. (Files with
// marked cells: distributed_nodata_test.cpp.)
TEST_F(DistributedFrom, NoDataCells) {
    scratch_dir dir;
    const fs::path& d = dir.path();
    // hevrit's field holds 0 at its lowest sample and nothing below it.
    const run_result made =
        run_command({"gdal_translate", "-q", "-a_nodata", "-5", input("strips64.tif").string(),
                     (d / "unused-tag.tif").string()});
    ASSERT_EQ(made.status, 0) << "gdal_translate (gdal-bin) must be installed: " << made.err;
    const run_result all =
        run_command({"gdal_create", "-q", "-outsize", "8", "8", "-bands", "1", "-ot", "Float32",
                     "-burn", "7", "-a_nodata", "7", (d / "all.tif").string()});
    ASSERT_EQ(all.status, 0) << all.err;

    expect_same_run(3,
                    {"-from", (d / "unused-tag.tif").string(), "-type", "tif", "-seed", "1",
                     "-name", "f.tif", "-nobar"},
                    {"f.tif"});
    for (int p : {2, 3}) {
        scratch_dir many;
        const std::vector<std::string> whole = {"-from", (d / "all.tif").string()};
        const run_result want = run_hevrit(whole, many.path());
        const run_result got = run_mpi(p, whole, many.path());
        EXPECT_EQ(want.status, 1);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, want.out);
        EXPECT_TRUE(fs::is_empty(many.path()));
    }
}

}  // namespace

#endif
