// GeoTIFF as GIS tools read it: gdalinfo's origin, pixel size, pixel-is-area
// or point and no-data value, and gdalsrsinfo's coordinate system, for
// fields placed with -geo and for GeoTIFFs Debian ships read with -from;
// and the settings refused before any file is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Small georeferenced DEMs of Debian's R packages (r-cran-terra,
// r-cran-stars), installed by the test set-up.
const fs::path terra_elev = "/usr/lib/R/site-library/terra/ex/elev.tif";
const fs::path stars_olinda = "/usr/lib/R/site-library/stars/tif/olinda_dem_utm25s.tif";

// What gdalinfo says of a raster.
struct gdal_facts {
    std::string size;                   // "Size is W, H"
    double origin_x = 0, origin_y = 0;  // the outer corner of the first pixel
    double pixel_x = 0, pixel_y = 0;    // pixel size, y negative for north-up
    std::string area_or_point;          // "Area" or "Point"
    std::string nodata;                 // empty when none
    std::string crs;                    // gdalsrsinfo -o wkt
};

// The text after key up to the end of its line; empty when absent.
std::string line_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

// "(a,b)" into a and b.
void pair_of(const std::string& s, double& a, double& b) {
    char* end = nullptr;
    a = std::strtod(s.c_str() + 1, &end);
    b = std::strtod(end + 1, nullptr);
}

gdal_facts read_gdal(const fs::path& path) {
    gdal_facts f;
    const run_result info = run_command({"gdalinfo", path.string()});
    EXPECT_EQ(info.status, 0) << info.err;
    f.size = line_after(info.out, "Size is ");
    pair_of(line_after(info.out, "Origin = "), f.origin_x, f.origin_y);
    pair_of(line_after(info.out, "Pixel Size = "), f.pixel_x, f.pixel_y);
    f.area_or_point = line_after(info.out, "AREA_OR_POINT=");
    f.nodata = line_after(info.out, "NoData Value=");
    const run_result srs = run_command({"gdalsrsinfo", "-o", "wkt", path.string()});
    EXPECT_EQ(srs.status, 0) << srs.err;
    f.crs = srs.out;
    return f;
}

std::string epsg_of(const fs::path& path) {
    const run_result srs = run_command({"gdalsrsinfo", "-o", "epsg", path.string()});
    return line_after(srs.out, "EPSG:");
}

}  // namespace

TEST(GeoTiff, GdalPlacesTheFieldWhereGeoSays) {
    struct geo_case {
        std::vector<std::string> options;
        std::string size;
        std::string epsg;
        double origin_x, origin_y, pixel;
        std::string area_or_point, nodata;
    };
    // With pixel-is-point the corner given is the first sample's centre:
    // GDAL reports the outer corner half a pixel out.
    const geo_case cases[] = {
        {{"-mesh", "24", "-geo", "4326", "5.75", "50.25", "0.0125"},
         "24, 24",
         "4326",
         5.75,
         50.25,
         0.0125,
         "Area",
         ""},
        {{"-mesh", "17", "-geo", "32633", "500000", "5500000", "30", "point", "-nodata", "-9999"},
         "17, 17",
         "32633",
         499985.0,
         5500015.0,
         30.0,
         "Point",
         "-9999"},
        {{"-nodata", "-32768", "-mesh", "16", "-edge", "-geo", "27700", "400000", "300000", "5",
          "area"},
         "17, 17",
         "27700",
         400000.0,
         300000.0,
         5.0,
         "Area",
         "-32768"},
        {{"-mesh", "8", "-heights", "100", "900", "-geo", "3857", "-1e6", "2e6", "1000"},
         "8, 8",
         "3857",
         -1e6,
         2e6,
         1000.0,
         "Area",
         ""},
    };
    for (const geo_case& c : cases) {
        SCOPED_TRACE(c.epsg);
        scratch_dir dir;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-seed", "2", "-type", "tif", "-name", "g.tif"});
        const run_result r = run_hevrit(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const gdal_facts f = read_gdal(dir / "g.tif");
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(epsg_of(dir / "g.tif"), c.epsg);
        EXPECT_DOUBLE_EQ(f.origin_x, c.origin_x);
        EXPECT_DOUBLE_EQ(f.origin_y, c.origin_y);
        EXPECT_DOUBLE_EQ(f.pixel_x, c.pixel);
        EXPECT_DOUBLE_EQ(f.pixel_y, -c.pixel);
        EXPECT_EQ(f.area_or_point, c.area_or_point);
        EXPECT_EQ(f.nodata, c.nodata);
    }
}

TEST(GeoTiff, FromAGeoTiffKeepsItsPlace) {
    // olinda is read as Debian ships it (111 x 111 floats, UTM zone 25S);
    // elev.tif (95 x 90 16-bit integers, EPSG:4326) becomes a square of
    // float samples, without its no-data cells, through GDAL first.
    ASSERT_TRUE(fs::exists(terra_elev)) << "the test set-up installs r-cran-terra";
    ASSERT_TRUE(fs::exists(stars_olinda)) << "the test set-up installs r-cran-stars";
    scratch_dir dir;
    const run_result crop =
        run_command({"gdal_translate", "-q", "-srcwin", "19", "37", "43", "43", "-ot", "Float32",
                     terra_elev.string(), (dir / "elev43.tif").string()});
    ASSERT_EQ(crop.status, 0) << crop.err;
    struct from_case {
        fs::path input;
        std::vector<std::string> options;
    };
    const from_case cases[] = {
        {stars_olinda, {"-erode"}},
        {dir / "elev43.tif", {"-edge"}},
        {dir / "elev43.tif", {"-heights", "141", "547"}},
    };
    for (const from_case& c : cases) {
        SCOPED_TRACE(c.input.filename().string());
        std::vector<std::string> args = {"-from", c.input.string(), "-type",
                                         "tif",   "-name",          (dir / "out.tif").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_hevrit(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const gdal_facts in = read_gdal(c.input);
        const gdal_facts out = read_gdal(dir / "out.tif");
        EXPECT_EQ(out.crs, in.crs);
        EXPECT_NE(out.crs.find("CRS["), std::string::npos) << "no system read: " << out.crs;
        EXPECT_EQ(out.origin_x, in.origin_x);
        EXPECT_EQ(out.origin_y, in.origin_y);
        EXPECT_EQ(out.pixel_x, in.pixel_x);
        EXPECT_EQ(out.pixel_y, in.pixel_y);
        EXPECT_EQ(out.area_or_point, in.area_or_point);
    }
}

TEST(GeoTiff, ImpossibleSettingsWriteNothing) {
    struct refusal {
        std::vector<std::string> options;
        std::string says;  // on standard output, status 1
    };
    const std::string unknown =
        " is not a geographic or projected coordinate system that PROJ "
        "knows\n";
    const refusal cases[] = {
        {{"-t", "tif", "-geo", "99999", "0", "0", "1"}, "-geo: EPSG:99999" + unknown},
        {{"-t", "tif", "-geo", "4978", "0", "0", "1"}, "-geo: EPSG:4978" + unknown},  // geocentric
        {{"-t", "tif", "-geo", "5773", "0", "0", "1"}, "-geo: EPSG:5773" + unknown},  // heights
        {{"-t", "tif", "-geo", "0", "0", "0", "1"}, "-geo: EPSG:0" + unknown},
        {{"-t", "tif", "-geo", "4326", "0", "0", "0"},
         "-geo: the pixel size must be greater than 0\n"},
        {{"-t", "tif", "-geo", "4326", "0", "0", "-0.5"},
         "-geo: the pixel size must be greater than 0\n"},
        {{"-t", "png", "-geo", "4326", "0", "0", "1"},
         "-geo: only -type tif can carry georeferencing; add -type tif\n"},
        {{"-t", "exr", "-geo", "4326", "0", "0", "1"},
         "-geo: only -type tif can carry georeferencing; add -type tif\n"},
        {{"-t", "tif", "-nodata", "0"},
         "-nodata: needs -geo (or a -from GeoTIFF) to place the field on the map\n"},
        {{"-t", "tif", "-half"}, "-half: only -type exr has a half-float channel\n"},
        {{"-t", "png", "-heights", "0", "100"},
         "-heights: only -type tif and -type exr store float heights\n"},
        {{"-t", "tif", "-heights", "0", "1e39"},
         "-heights: both heights must lie within single precision (about +-3.4e38)\n"},
        {{"-t", "exr", "-half", "-heights", "0", "70000"},
         "-heights: a half-float channel holds heights up to +-65504 only\n"},
        {{"-from", stars_olinda.string(), "-t", "tif", "-peak", "0.5", "0.5"},
         "-peak: the shifted field would no longer lie where its -from GeoTIFF placed it\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.says);
        scratch_dir dir;
        std::vector<std::string> args = {"-m", "8", "-s", "1", "-n", "f"};
        if (c.options.front() == "-from") args = {"-s", "1", "-n", "f"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_hevrit(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.says);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}
