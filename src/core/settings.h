// The settings of one run as a single value: every option with its default
// as a member initialiser. The command line fills one, an embedding program
// fills one by hand; validate() (hevrit.h) checks it once, and every stage
// receives it by const reference and reads only what it needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hevrit {

// The output formats. The numbers are the format codes of the format table.
enum class file_format : int {
    pgm = 0,  // 16-bit text PGM, "P2"
    tga = 1,  // 24-bit TGA, the default
    png = 2,  // 16-bit grey PNG
    pg8 = 3,  // 8-bit binary PGM, "P5"
    oct = 4,  // Octave text matrix
    mat = 5,  // MAT-file Level 4 matrix
    r16 = 6,  // raw 16-bit little-endian heights, no header
    tif = 7,  // single-channel 32-bit float TIFF of the values 0..1
    exr = 8,  // single-channel OpenEXR of 32-bit floats (or 16-bit halves)
};

// One band of the spectrum: its fractal dimension and its weight.
struct band {
    double dimension = 2.15;
    double weight = 1.0;
};

// A spectral filter: centre or corner frequency (a fraction of the highest
// radial frequency) and its Q (band filters) or order (low and high pass).
struct filter {
    double freq = 0.0;
    double shape = 0.0;
};

// The [low, high] range of the first rescale, in place of [0, 1].
struct limits {
    double low = 0.0;
    double high = 1.0;
};

// Where the highest sample is moved to in the written file, as fractions of
// its side: the peak lands at position x * N of line y * N (truncated), a
// line being a row of the picture from the top.
struct peak_place {
    float x = 0.0f;  // fraction of the positions along a line (across)
    float y = 0.0f;  // fraction of the lines (down)
};

// River erosion of the shaped field, before the craters.
struct erosion_options {
    double amount = 1.0;  // scales the incision; 0 leaves only the filling of depressions
    double talus = 8.0;   // critical hillslope, height range per field width
};

// The placement of a TIFF on the map: either a coordinate system by its
// EPSG code with the corner and size of the samples, or the tags of a
// GeoTIFF read by -from, carried over as they were.
struct georeference {
    // The EPSG code of a geographic or projected coordinate system; 0 when
    // the tags below are carried instead.
    int epsg = 0;
    // The outer corner of the top-left sample (its centre when
    // pixel_is_point), in the system's units, and the side of a sample.
    double west = 0.0;
    double north = 0.0;
    double pixel_size = 1.0;
    bool pixel_is_point = false;
    // The GDAL_NODATA text, written when not empty.
    std::string nodata;

    // Carried tags (epsg 0): ModelPixelScale, ModelTiepoint,
    // ModelTransformation, GeoKeyDirectory, GeoDoubleParams and
    // GeoAsciiParams as the file held them (empty when it had none).
    std::vector<double> pixel_scale;
    std::vector<double> tiepoints;
    std::vector<double> transformation;
    std::vector<unsigned short> key_directory;
    std::vector<double> double_params;
    std::string ascii_params;
};

// The masks a run can write beside the field, in the order they are
// written. The numbers are stable.
enum class mask_layer : int {
    flow = 0,        // drained area
    rivers = 1,      // drained area at or above the river threshold
    lakes = 2,       // standing water: below the water level, or in a closed depression
    slope = 3,       // steepness in degrees at the pictures' relief
    curvature = 4,   // the Laplacian of the heights
    wetness = 5,     // topographic wetness index
    deposition = 6,  // sediment laid down by the erosion stage
    splat = 7,       // four material weights, RGBA
};
inline constexpr int mask_layer_count = 8;

// One mask file: a layer as a picture (an 8- or 16-bit PNG, RGBA for the
// splat map) or, with exact, as a 32-bit float TIFF of the layer's values.
struct mask_file {
    mask_layer layer = mask_layer::flow;
    bool exact = false;
};

// How the written field is cut into tiles: count x count files of one side,
// neighbours sharing their border samples, sized and named for an engine.
enum class tile_kind {
    grid,    // any side, any -type: <name>_x<i>_y<j>
    unreal,  // Unreal landscape sizes, 16-bit PNG or RAW16: <name>_x<i>_y<j>
    unity,   // Unity terrain sizes 2^n + 1 (33 .. 4097), RAW16: <name>_X<i>_Z<j>
};
struct tile_layout {
    tile_kind kind = tile_kind::grid;
    int count = 1;  // tiles along each side
};

// Most bands a run may have.
inline constexpr int max_bands = 10;

struct settings {
    // The side N of the square mesh.
    int mesh_size = 128;

    // The bands of the spectrum, summed; the first is the main one.
    std::vector<band> bands = std::vector<band>(1);

    // The exponent applied after the first rescale.
    double power = 1.2;
    std::optional<limits> limit;

    // The seed of the random stream; none means one made from the clock.
    std::optional<int> seed;

    // Craters: density (count per mesh of 256), depth and size factors, and
    // whether they wrap around the border.
    bool craters = false;
    double crater_density = 1.0;
    double crater_depth = 1.0;
    double crater_size = 1.0;
    bool wrap = true;

    // Erosion of the shaped field, before the craters.
    std::optional<erosion_options> erode;

    // The highest sample is moved here in the written file.
    std::optional<peak_place> peak;

    // Spectral filters, applied in this order.
    std::optional<filter> band_pass;
    std::optional<filter> band_reject;
    std::optional<filter> low_pass;
    std::optional<filter> high_pass;

    // The file: format and name (none means the format's default name).
    file_format format = file_format::tga;
    std::optional<std::string> name;
    // The file gains line N and position N, repeating line 0 and position 0,
    // so tiles placed side by side share their border samples.
    bool edge = false;

    // Pictures written beside the file from the same field: a shaded
    // preview and a normal map, each an 8-bit RGB PNG under its name.
    std::optional<std::string> preview_name;
    std::optional<std::string> normals_name;
    // The preview shows heights below this level as water; 0 means none.
    double water = 0.0;
    // Mesh samples one unit of height spans in both pictures; none means
    // the default of the mesh size, an eighth of it.
    std::optional<double> relief;
    // The normal map's green grows toward the bottom of the picture (the
    // DirectX convention) instead of toward its top (OpenGL).
    bool green_down = false;

    // Masks written beside the field from the same finished field, each
    // under mask_prefix followed by the layer's name and ".png" or ".tif".
    // No files listed means the default set (mask_defaults()).
    std::optional<std::string> mask_prefix;
    std::vector<mask_file> mask_files;
    // Rivers: samples draining at least this share of the field's area.
    double river_area = 0.001;
    // The splat map: rock from this slope in degrees, snow from this height
    // (0..1), sand from this wetness index (and on shores of the water
    // level).
    double rock_slope = 45.0;
    double snow_height = 0.8;
    double sand_wetness = 2.0;

    // One world at every resolution: the spectrum's coefficients come from
    // a hash of the seed and each wavenumber instead of from the stream, so
    // every mesh size of a seed holds the same coefficient for each
    // wavenumber it can represent.
    bool world = false;
    // Float heights, georeferencing and tiles.
    // The EXR channel holds 16-bit halves instead of 32-bit floats.
    bool exr_half = false;
    // The float formats (EXR, TIFF) store low + h (high - low) for each
    // height h in 0..1, for example metres; none means h itself.
    std::optional<limits> heights;
    // Where a TIFF lies on the map (-geo), or the georeferencing carried
    // over from a -from GeoTIFF; none writes a plain TIFF.
    std::optional<georeference> geo;
    // The written field cut into count x count tile files sharing their
    // edge samples, in place of the one file; none writes the one file.
    std::optional<tile_layout> tiles;

    // The terrain report: after the run, measurements of the written field
    // (drainage network, slopes, curvature, spectrum) beside the ranges real
    // terrain gives. Nothing else the run prints or writes changes.
    bool stats = false;

    // The field is read from a file (-from) instead of synthesised, so it
    // need not be periodic: tiles then take no wrapped edge from it. The
    // command line and the C interface set it with their -from.
    bool from_file = false;

    // Rivers that widen downstream: with a width above 0 the rivers mask
    // marks a disc around every river sample, about
    // max(1, river_width * sqrt(A)) samples across for a drained area of A
    // samples, so a river draining the whole field would be river_width of
    // its side wide at every mesh size. 0 marks exactly the samples that
    // drain at least the threshold.
    double river_width = 0.0;
};

// The side of the written picture: N, or N + 1 with the shared edge.
// Unsigned 32 bits hold it for every N a valid settings value has.
inline unsigned output_side(const settings& s) {
    return static_cast<unsigned>(s.mesh_size) + (s.edge ? 1u : 0u);
}

}  // namespace hevrit
