// hevrit-mpi starting from a GeoTIFF whose no-data value marks some of its
// cells (cuts of a real elevation model, the outside of a country
// unmeasured): the cells are set aside and marked again in what is
// written, with hevrit's console text and files for 1, 2, 3, 4 and 8
// processes, in strips and in tiles, marked by a number and by NaN, with
// the masks' drainage, the pictures, tiles and -stats reading them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

namespace fs = std::filesystem;

const fs::path terra_elev = "/usr/lib/R/site-library/terra/ex/elev.tif";

// The cuts, made once with GDAL: a window of the model as floats (its
// -32768 cells keep their tag), in strips or in tiles of 16 x 16, and one
// whose marked cells hold NaN under a nan tag, as GDAL's warp writes them.
class DistributedNoData : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        inputs = new scratch_dir;
        const fs::path& d = inputs->path();
        auto cut = [&](const char* name, const char* x, const char* y, const char* side,
                       std::vector<std::string> more) {
            std::vector<std::string> args = {
                "gdal_translate", "-q", "-srcwin", x, y, side, side, "-ot", "Float32"};
            args.insert(args.end(), more.begin(), more.end());
            args.insert(args.end(), {terra_elev.string(), (d / name).string()});
            const run_result r = run_command(args);
            ASSERT_EQ(r.status, 0) << "gdal_translate (gdal-bin) must be installed: " << r.err;
        };
        cut("cut40.tif", "0", "0", "40", {});
        cut("cut61.tif", "20", "15", "61", {});
        cut("tiles89.tif", "3", "0", "89",
            {"-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"});
        const run_result w =
            run_command({"gdalwarp", "-q", "-srcnodata", "-32768", "-dstnodata", "nan",
                         (d / "cut61.tif").string(), (d / "nan61.tif").string()});
        ASSERT_EQ(w.status, 0) << w.err;
    }
    static void TearDownTestSuite() {
        delete inputs;
        inputs = nullptr;
    }
    static fs::path input(const std::string& name) { return inputs->path() / name; }
    static scratch_dir* inputs;
};

scratch_dir* DistributedNoData::inputs = nullptr;

struct nodata_case {
    std::string input;
    std::vector<std::string> options;
};

// The case as the test's name shows it.
void PrintTo(const nodata_case& c, std::ostream* os) {
    *os << c.input;
    for (const std::string& o : c.options) *os << ' ' << o;
}

// One case a test, so that each gets its own time on a loaded machine.
class DistributedNoDataCase : public DistributedNoData,
                              public ::testing::WithParamInterface<nodata_case> {};

TEST_P(DistributedNoDataCase, SameFilesAsHevrit) {
    const nodata_case& c = GetParam();
    for (int p : {1, 2, 3, 4, 8}) {
        std::string what = c.input + " P=" + std::to_string(p);
        for (const std::string& o : c.options) what += " " + o;
        SCOPED_TRACE(what);
        std::vector<std::string> args = {"-from", input(c.input).string(), "-seed", "4", "-nobar"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        expect_same_run(p, args);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DistributedNoDataCase,
    ::testing::Values(
        // The float TIFF marks them with the file's value, the rest with
        // the lowest height.
        nodata_case{"cut40.tif", {"-type", "tif", "-name", "f.tif", "-preview", "p.png"}},
        nodata_case{"cut61.tif",
                    {"-type", "png", "-wrapoff", "-craters", "-normals", "n.png", "-masks", "m-",
                     "-layers", "flow,lakes.tif,slope,wetness", "-stats"}},
        nodata_case{"tiles89.tif",
                    {"-type", "tif", "-name", "f.tif", "-nodata", "-9999", "-craters", "-stats"}},
        nodata_case{"tiles89.tif",
                    {"-type", "pgm", "-edge", "-masks", "m-", "-layers", "rivers,splat"}},
        nodata_case{"nan61.tif", {"-type", "tif", "-name", "f.tif", "-tiles", "2", "-wrapoff"}},
        nodata_case{"nan61.tif", {"-type", "r16", "-preview", "p.png"}}));

}  // namespace

#endif
