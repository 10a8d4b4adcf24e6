// A -from GeoTIFF whose GDAL_NODATA marks cells that hold no value (a real
// DEM's surroundings): those cells take no part in the range the field is
// rescaled over, stay no-data in a float TIFF (GDAL counts the same valid
// cells), and are the lowest height in every other file; a file that is
// no-data everywhere is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoders.h"
#include "output/formats.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path terra_elev = "/usr/lib/R/site-library/terra/ex/elev.tif";
constexpr double elev_nodata = -32768;

// The north-west 40 x 40 of elev.tif as floats: about a third of it lies
// outside Luxembourg and is no-data (-32768). With nan, those cells hold
// NaN and the tag says nan, as GDAL's warp writes them.
fs::path dem_with_nodata(const scratch_dir& dir, bool nan) {
    const fs::path cut = dir / "dem.tif";
    const run_result r = run_command({"gdal_translate", "-q", "-srcwin", "0", "0", "40", "40",
                                      "-ot", "Float32", terra_elev.string(), cut.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    if (!nan) return cut;
    const fs::path warped = dir / "dem-nan.tif";
    const run_result w = run_command({"gdalwarp", "-q", "-srcnodata", "-32768", "-dstnodata", "nan",
                                      cut.string(), warped.string()});
    EXPECT_EQ(w.status, 0) << w.err;
    return warped;
}

std::string gdalinfo_stats(const fs::path& p) {
    const run_result r = run_command({"gdalinfo", "-stats", p.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // gdalinfo -stats leaves its statistics beside the file.
    fs::remove(p.string() + ".aux.xml");
    return r.out;
}

std::string line_with(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

TEST(Nodata, CellsOutsideTheDemStayOutOfTheField) {
    ASSERT_TRUE(fs::exists(terra_elev)) << "the test set-up installs r-cran-terra";
    scratch_dir dir;
    const fs::path dem = dem_with_nodata(dir, false);
    const picture in = read_tif(dem);
    ASSERT_EQ(in.error, "");
    double lo = 1e300, hi = -1e300;
    int nodata_cells = 0;
    for (const double v : in.values) {
        if (v == elev_nodata) {
            ++nodata_cells;
            continue;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    ASSERT_GT(nodata_cells, 100);
    ASSERT_LT(nodata_cells, 1500);

    struct out_case {
        std::vector<std::string> options;
        std::string name;
        double nodata;       // the value a no-data cell holds in the file
        double low, high;    // what the lowest and highest valid cells become
        const char* tagged;  // the no-data value gdalinfo names; null: none
    };
    const out_case cases[] = {
        {{"-t", "tif"}, "o.tif", elev_nodata, 0, 1, "NoData Value=-32768"},
        {{"-t", "tif", "-nodata", "-9999"}, "o.tif", -9999, 0, 1, "NoData Value=-9999"},
        // The DEM's own heights back, the no-data cells still so.
        {{"-t", "tif", "-heights", "274", "547"},
         "o.tif",
         elev_nodata,
         274,
         547,
         "NoData Value=-32768"},
        {{"-t", "png"}, "o.png", 0, 0, 65535, nullptr},
        {{"-t", "exr"}, "o.exr", 0, 0, 1, nullptr},
    };
    for (const out_case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args = {"-from", dem.string(), "-s",
                                         "1",     "-n",         (dir / c.name).string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_hevrit(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const bool codes = c.name == "o.png";
        const picture out = codes               ? read_png(dir / c.name)
                            : c.name == "o.exr" ? read_exr(dir / c.name)
                                                : read_tif(dir / c.name);
        ASSERT_EQ(out.error, "");
        ASSERT_EQ(out.width, in.width);
        int wrong = 0;
        for (std::size_t k = 0; k < in.values.size(); ++k) {
            const double got = codes ? out.codes[k] : out.values[k];
            const bool nodata = in.values[k] == elev_nodata;
            // Three rescales in single precision: within a few units of the
            // last place of the range, a code either side.
            const double want =
                nodata ? c.nodata : c.low + (in.values[k] - lo) / (hi - lo) * (c.high - c.low);
            const double slack = nodata ? 0 : codes ? 1 : 1e-5 * (c.high - c.low);
            if (std::abs(got - want) > slack && ++wrong < 4)
                ADD_FAILURE() << "cell " << k << (nodata ? " (no-data)" : "") << ": " << got
                              << ", not " << want;
        }
        EXPECT_EQ(wrong, 0);
        if (c.tagged) {
            const std::string stats = gdalinfo_stats(dir / c.name);
            EXPECT_NE(stats.find(c.tagged), std::string::npos) << stats;
            EXPECT_EQ(line_with(stats, "STATISTICS_VALID_PERCENT"),
                      line_with(gdalinfo_stats(dem), "STATISTICS_VALID_PERCENT"));
        }
    }
}

// NaN as the no-data value: NaN cells are accepted where the tag says nan,
// and written back as NaN under the same tag.
TEST(Nodata, NanMarksItsCellsToo) {
    ASSERT_TRUE(fs::exists(terra_elev)) << "the test set-up installs r-cran-terra";
    scratch_dir dir;
    const fs::path dem = dem_with_nodata(dir, true);
    const run_result r =
        run_hevrit({"-from", dem.string(), "-s", "1", "-t", "tif", "-n", (dir / "o.tif").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const picture in = read_tif(dem);
    const picture out = read_tif(dir / "o.tif");
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.values.size(), in.values.size());
    for (std::size_t k = 0; k < in.values.size(); ++k)
        ASSERT_EQ(std::isnan(out.values[k]), std::isnan(in.values[k])) << "cell " << k;
    const std::string stats = gdalinfo_stats(dir / "o.tif");
    EXPECT_NE(stats.find("NoData Value=nan"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Minimum=0.000, Maximum=1.000"), std::string::npos) << stats;
}

// The shifted field carries its no-data cells with it: the file with the
// peak moved is the plain one turned round, cells and heights alike.
TEST(Nodata, ThePeakShiftMovesTheCellsWithTheField) {
    ASSERT_TRUE(fs::exists(terra_elev)) << "the test set-up installs r-cran-terra";
    scratch_dir dir;
    const fs::path dem = dem_with_nodata(dir, false);
    const std::vector<std::string> base = {"-from", dem.string(), "-s", "1", "-t", "png"};
    std::vector<std::string> plain = base, shifted = base;
    plain.insert(plain.end(), {"-n", (dir / "a.png").string()});
    shifted.insert(shifted.end(), {"-n", (dir / "b.png").string(), "-peak", "0.3", "0.6"});
    ASSERT_EQ(run_hevrit(plain).status, 0);
    ASSERT_EQ(run_hevrit(shifted).status, 0);
    const picture a = read_png(dir / "a.png");
    const picture b = read_png(dir / "b.png");
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    const int n = a.width;
    int found = 0;
    for (int dy = 0; dy < n; ++dy)
        for (int dx = 0; dx < n; ++dx) {
            bool same = true;
            for (int i = 0; i < n && same; ++i)
                for (int j = 0; j < n && same; ++j)
                    same = b.codes[static_cast<std::size_t>(i * n + j)] ==
                           a.codes[static_cast<std::size_t>(((i + dy) % n) * n + (j + dx) % n)];
            if (same) ++found;
        }
    EXPECT_EQ(found, 1);
}

TEST(Nodata, AFileOfNoDataAloneIsRefused) {
    scratch_dir dir;
    const run_result made =
        run_command({"gdal_create", "-q", "-outsize", "8", "8", "-bands", "1", "-ot", "Float32",
                     "-burn", "7", "-a_nodata", "7", (dir / "all.tif").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const run_result r = run_hevrit({"-from", "all.tif", "-t", "tif", "-n", "o.tif"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-from: all.tif: every cell of the TIFF image holds its no-data value 7\n");
    EXPECT_FALSE(fs::exists(dir / "o.tif"));
}
