// Validation: the range of each value and every cross-check, each with its
// message. Stages after it assert what it has made sure of.
#include "hevrit/validate.h"

#include <cmath>
#include <limits>

#include "core/formatted.h"
#include "core/portable_math.h"
#include "output/exr_writer.h"
#include "output/formats.h"
#include "output/geo.h"
#include "output/tiles.h"
#include "synthesis/craters.h"
#include "synthesis/erosion.h"
#include "synthesis/world_craters.h"

namespace hevrit {

namespace {

error fatal(const char* text) {
    return error(stream::out, text);
}

// A filter frequency of exactly 0 is replaced by this value when the filter
// runs; the checks below must see what the filter will see.
double effective_freq(double f) {
    return f == 0.0 ? -0.00001 : f;
}

// A band filter's gain is c / ((1 - r/f)^2 + c) with c = 1 / (Q f)^2: an
// infinite c (Q = 0) or a c of 0 makes it 0/0 somewhere.
bool band_filter_defined(const filter& f) {
    const double qf = f.shape * effective_freq(f.freq);
    const double c = 1.0 / (qf * qf);
    return std::isfinite(c) && c != 0.0;
}

// An order filter's gain is 1 / (1 + (r/f)^order): below a corner frequency
// of 0 the base is negative, which only a whole order can be raised to.
bool order_filter_defined(const filter& f) {
    return !(effective_freq(f.freq) < 0.0) || std::floor(f.shape) == f.shape;
}

bool fits_float(double v) {
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

// The command line reads only finite numbers; a value filled in by hand is
// held to the same.
bool all_finite(const settings& s) {
    bool ok = std::isfinite(s.power) && std::isfinite(s.crater_density) &&
              std::isfinite(s.crater_depth) && std::isfinite(s.crater_size);
    for (const band& b : s.bands) ok = ok && std::isfinite(b.dimension) && std::isfinite(b.weight);
    for (const auto* f : {&s.band_pass, &s.band_reject, &s.low_pass, &s.high_pass})
        if (*f) ok = ok && std::isfinite((*f)->freq) && std::isfinite((*f)->shape);
    if (s.limit) ok = ok && std::isfinite(s.limit->low) && std::isfinite(s.limit->high);
    if (s.erode) ok = ok && std::isfinite(s.erode->amount) && std::isfinite(s.erode->talus);
    if (s.peak) ok = ok && std::isfinite(s.peak->x) && std::isfinite(s.peak->y);
    if (s.relief) ok = ok && std::isfinite(*s.relief);
    return ok && std::isfinite(s.water);
}

bool known_format(file_format f) {
    for (const format_info& i : formats)
        if (i.code == f) return true;
    return false;
}

}  // namespace

status check_epsg(int code) {
    const crs_kind kind = code > 0 ? crs_kind_of(code) : crs_kind::unknown;
    if (kind == crs_kind::no_library)
        return error(stream::out,
                     formatted("-geo: libgeotiff cannot be loaded (%s); install libgeotiff5\n",
                               geotiff_load_error().c_str()));
    if (kind == crs_kind::unknown)
        return error(stream::out, formatted("-geo: EPSG:%d is not a geographic or projected "
                                            "coordinate system that PROJ knows\n",
                                            code));
    return {};
}

namespace {

// The float formats' heights and the georeferencing of a TIFF.
status check_float_outputs(const settings& s) {
    const bool exr = s.format == file_format::exr;
    if (exr && !exr_available())
        return fatal("-type exr: this hevrit was built without OpenEXR; choose another -type\n");
    if (s.exr_half && !exr) return fatal("-half: only -type exr has a half-float channel\n");
    if (s.heights) {
        if (!exr && s.format != file_format::tif)
            return fatal("-heights: only -type tif and -type exr store float heights\n");
        if (!fits_float(s.heights->low) || !fits_float(s.heights->high))
            return fatal(
                "-heights: both heights must lie within single precision (about +-3.4e38)\n");
        // The largest finite half.
        constexpr double half_max = 65504.0;
        if (s.exr_half &&
            (std::fabs(s.heights->low) > half_max || std::fabs(s.heights->high) > half_max))
            return fatal("-heights: a half-float channel holds heights up to +-65504 only\n");
    }
    if (!s.geo) return {};
    const georeference& g = *s.geo;
    if (g.epsg == 0 && g.key_directory.empty())
        return fatal("-nodata: needs -geo (or a -from GeoTIFF) to place the field on the map\n");
    if (s.format != file_format::tif)
        return fatal("-geo: only -type tif can carry georeferencing; add -type tif\n");
    if (g.epsg != 0) {
        if (!std::isfinite(g.west) || !std::isfinite(g.north))
            return fatal("-geo: the corner must be finite numbers\n");
        if (!(g.pixel_size > 0.0) || !std::isfinite(g.pixel_size))
            return fatal("-geo: the pixel size must be greater than 0\n");
        if (status st = check_epsg(g.epsg)) return st;
    } else if (s.peak) {
        return fatal(
            "-peak: the shifted field would no longer lie where its -from GeoTIFF placed it\n");
    }
    return {};
}

}  // namespace

status check_dimension(double d) {
    if (d <= 0.0) return fatal("fractal dimension must be greater than 0\n");
    return {};
}

status check_extra_dimension(double d) {
    if (d <= 0.0) return fatal("require dimension > 0\n");
    return {};
}

status check_mesh_size(int n) {
    if (n < 1) return fatal("A mesh size greater than zero is suggested!\n");
    return {};
}

status check_power(double p) {
    if (p <= 0.0) return fatal("power factor must be greater than 0\n");
    return {};
}

status check_limits(const limits& l) {
    if (l.high <= l.low)
        return error(stream::err,
                     formatted("Got limit low: %1.1e and high: %1.1e\n", l.low, l.high))
            .then(stream::out, "High limit must be greater than low limit.\n");
    return {};
}

status check_peak(const peak_place& p) {
    if (p.x < 0.0f || p.x > 1.0f || p.y < 0.0f || p.y > 1.0f)
        return fatal("-peak arguments lie in the range [0..1]\n");
    return {};
}

status check_threads(int t) {
    if (t < 1) return fatal("-threads: the number of threads must be at least 1\n");
    return {};
}

status check_water(double level) {
    if (!(level >= 0.0 && level < 1.0))
        return fatal("-water: the level lies in the range [0..1)\n");
    return {};
}

status check_relief(double r) {
    if (!(r > 0.0)) return fatal("-relief: the relief must be greater than 0\n");
    return {};
}

status check_settings(const settings& s) {
    // The values one by one.
    if (!all_finite(s)) return fatal("settings: every number must be a finite number\n");
    if (s.bands.empty()) return fatal("settings: the spectrum needs at least one band\n");
    if (s.bands.size() > static_cast<std::size_t>(max_bands))
        return fatal("sheesh! maximum of 10 dimensions\n");
    if (status st = check_dimension(s.bands[0].dimension)) return st;
    for (std::size_t i = 1; i < s.bands.size(); ++i)
        if (status st = check_extra_dimension(s.bands[i].dimension)) return st;
    if (status st = check_mesh_size(s.mesh_size)) return st;
    if (status st = check_power(s.power)) return st;
    if (s.limit)
        if (status st = check_limits(*s.limit)) return st;
    if (s.peak)
        if (status st = check_peak(*s.peak)) return st;
    if (!known_format(s.format)) return fatal("Don't understand that file type.\n");
    if (status st = check_water(s.water)) return st;
    if (s.relief)
        if (status st = check_relief(*s.relief)) return st;

    // The rules between them. Settings that pass every value's own check but
    // would put a value that is not a number, or an infinity, into the
    // field, or that the chosen file format cannot describe.
    if (!s.wrap && s.peak) return fatal("-wrapoff and -peak options are mutually exclusive!\n");
    if (s.band_pass && !band_filter_defined(*s.band_pass))
        return fatal("-bpfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n");
    if (s.band_reject && !band_filter_defined(*s.band_reject))
        return fatal("-brfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n");
    if (s.high_pass && !order_filter_defined(*s.high_pass))
        return fatal(
            "-hpfilter: with a corner frequency of 0 or below the order must be a whole "
            "number\n");
    if (s.low_pass && !order_filter_defined(*s.low_pass))
        return fatal(
            "-lpfilter: with a corner frequency of 0 or below the order must be a whole "
            "number\n");
    if (s.limit) {
        // The bounds are rounded to single precision for the first rescale,
        // and the exponent stage then raises the largest of them to the power.
        if (!fits_float(s.limit->low) || !fits_float(s.limit->high))
            return fatal("-limit: both limits must lie within single precision (about +-3.4e38)\n");
        const double largest =
            std::fmax(std::fabs(static_cast<double>(static_cast<float>(s.limit->low))),
                      std::fabs(static_cast<double>(static_cast<float>(s.limit->high))));
        if (!fits_float(portable_pow(largest, s.power)))
            return fatal(
                "-limit: the largest limit raised to the power exceeds single "
                "precision\n");
    }
    if (s.craters) {
        if (s.crater_size < 0.0) return fatal("-craters: the crater size must be greater than 0\n");
        int count = 0;
        if (!crater_count(s.mesh_size, s.crater_density, count) ||
            (s.world && !world_crater_count(s.crater_density, count)))
            return fatal("-craters: the crater density gives more craters than can be counted\n");
        // The largest crater comes from a size draw of 0. Stamping costs the
        // square of the radius, so beyond a reach of 16 meshes (where wrapped
        // craters only cover the field again and again) a run would not end
        // in useful time, and far beyond it the radius would not fit an int.
        const double largest = crater_relative_size(s.crater_size, 0.0);
        if (!(crater_reach(s.mesh_size, largest) <= 16.0 * s.mesh_size))
            return fatal(
                "-craters: the crater size gives craters more than 16 times as wide as the "
                "mesh\n");
    }
    const unsigned max_side = format_of(s.format).max_side;
    if (max_side != 0 && static_cast<unsigned>(s.mesh_size) > max_side)
        return fatal(
            "-mesh: a TGA file cannot describe a mesh wider than 65535; choose another "
            "-type\n");
    if (s.erode) {
        if (s.erode->amount < 0.0) return fatal("-erode: the amount must not be negative\n");
        if (!(s.erode->talus > 0.0))
            return fatal("-erode: the talus slope must be greater than 0\n");
        if (s.mesh_size > erosion_max_side())
            return fatal("-erode: erosion works on meshes up to 32768\n");
        const double largest = erosion_largest_amount(s.mesh_size);
        if (s.erode->amount > largest)
            return error(stream::out,
                         formatted("-erode: the amount must be at most %.3g at mesh %d\n", largest,
                                   s.mesh_size));
    }
    if (s.edge) {
        // Border outlets break periodicity as border craters do.
        if (!s.wrap && s.erode)
            return fatal(
                "-edge: with -wrapoff the border drains the eroded field, so the repeated edge "
                "would not match; leave out one of them\n");
        // The shared edge is exact only because the field is periodic;
        // craters that stop at the border break that.
        if (!s.wrap && s.craters)
            return fatal(
                "-edge: with -wrapoff the craters stop at the border, so the repeated edge "
                "would not match; leave out one of them\n");
        if (max_side != 0 && output_side(s) > max_side)
            return fatal(
                "-edge: a TGA file cannot describe the side of 65536 it gives; choose a smaller "
                "-mesh or another -type\n");
    }
    // Two files of a run under one name: the later would replace the
    // earlier.
    const std::string name = output_name(s);
    if (s.preview_name && (*s.preview_name == name || s.preview_name == s.normals_name))
        return fatal("-preview: the preview needs a name of its own\n");
    if (s.normals_name && *s.normals_name == name)
        return fatal("-normals: the normal map needs a name of its own\n");
    if (status st = check_float_outputs(s)) return st;
    if (s.tiles) {
        result<tile_plan> plan = plan_tiles(s);
        if (!plan) return plan.take_error();
    }
    return check_masks(s);
}

}  // namespace hevrit
