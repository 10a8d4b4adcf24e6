// The GeoTIFF tags over libgeotiff: its key directory for a system named by
// an EPSG code, or the tags a -from GeoTIFF held, copied with the origin
// moved to the picture's first sample. libgeotiff is opened by its
// soname when a run first needs it, and its few functions are looked up
// by name with the types of its own header.
#include "output/geo.h"

#include <dlfcn.h>
#include <geotiff/geo_normalize.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <proj.h>

#include <memory>
#include <mutex>
#include <vector>

#include "input/geo_tags.h"

namespace hevrit {

namespace {

// The library's functions this file calls.
struct geotiff_api {
    decltype(&::GTIFNew) new_keys = nullptr;
    decltype(&::GTIFKeySet) key_set = nullptr;
    decltype(&::GTIFWriteKeys) write_keys = nullptr;
    decltype(&::GTIFFree) free_keys = nullptr;
    // PROJ's, found through libgeotiff, which depends on it.
    decltype(&::proj_context_create) context_create = nullptr;
    decltype(&::proj_context_destroy) context_destroy = nullptr;
    decltype(&::proj_log_level) log_level = nullptr;
    decltype(&::proj_create_from_database) from_database = nullptr;
    decltype(&::proj_get_type) type_of = nullptr;
    decltype(&::proj_destroy) destroy = nullptr;
};

struct loaded_geotiff {
    geotiff_api api;
    bool ok = false;
    std::string error;
};

// Loaded once per process and kept: libtiff may call back into it for any
// file written later.
const loaded_geotiff& geotiff() {
    static loaded_geotiff loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libgeotiff.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            loaded.error = why ? why : "libgeotiff.so.5 cannot be loaded";
            return;
        }
        geotiff_api& a = loaded.api;
        bool found = true;
        const auto find = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
            if (!slot) found = false;
        };
        find(a.new_keys, "GTIFNew");
        find(a.key_set, "GTIFKeySet");
        find(a.write_keys, "GTIFWriteKeys");
        find(a.free_keys, "GTIFFree");
        find(a.context_create, "proj_context_create");
        find(a.context_destroy, "proj_context_destroy");
        find(a.log_level, "proj_log_level");
        find(a.from_database, "proj_create_from_database");
        find(a.type_of, "proj_get_type");
        find(a.destroy, "proj_destroy");
        if (!found) {
            loaded.error = "libgeotiff.so.5 lacks a function hevrit needs";
            return;
        }
        loaded.ok = true;
    });
    return loaded;
}

}  // namespace

std::string geotiff_load_error() {
    return geotiff().error;
}

crs_kind crs_kind_of(int epsg) {
    const loaded_geotiff& g = geotiff();
    if (!g.ok) return crs_kind::no_library;
    // GeoKey values are 16-bit.
    if (epsg <= 0 || epsg > 65535) return crs_kind::unknown;
    const geotiff_api& api = g.api;
    // A context of this call's own: PROJ's contexts are not shared between
    // threads. Its log stays silent; an unknown code is an answer here.
    PJ_CONTEXT* context = api.context_create();
    if (!context) return crs_kind::unknown;
    api.log_level(context, PJ_LOG_NONE);
    const std::string code = std::to_string(epsg);
    PJ* crs = api.from_database(context, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
    crs_kind kind = crs_kind::unknown;
    if (crs) {
        // A raster lies on a surface: geocentric, vertical, compound and 3-D
        // systems do not describe its plane.
        const PJ_TYPE type = api.type_of(crs);
        if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS) kind = crs_kind::geographic;
        if (type == PJ_TYPE_PROJECTED_CRS) kind = crs_kind::projected;
        api.destroy(crs);
    }
    api.context_destroy(context);
    return kind;
}

namespace {

bool set_doubles(TIFF* tif, ttag_t tag, const std::vector<double>& v) {
    if (v.empty()) return true;
    return TIFFSetField(tif, tag, static_cast<std::uint16_t>(v.size()), v.data()) == 1;
}

// The key directory of a system named by its code, through libgeotiff so
// that the keys are sorted and counted as readers expect.
bool set_epsg_keys(TIFF* tif, const georeference& g) {
    const loaded_geotiff& lib = geotiff();
    if (!lib.ok) return false;
    const geotiff_api& api = lib.api;
    const auto free_keys = [&api](GTIF* k) { api.free_keys(k); };
    std::unique_ptr<GTIF, decltype(free_keys)> keys(api.new_keys(tif), free_keys);
    if (!keys) return false;
    const bool projected = crs_kind_of(g.epsg) == crs_kind::projected;
    api.key_set(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1,
                projected ? ModelTypeProjected : ModelTypeGeographic);
    api.key_set(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1,
                g.pixel_is_point ? RasterPixelIsPoint : RasterPixelIsArea);
    api.key_set(keys.get(), projected ? ProjectedCSTypeGeoKey : GeographicTypeGeoKey, TYPE_SHORT, 1,
                g.epsg);
    return api.write_keys(keys.get()) == 1;
}

}  // namespace

bool set_geo_tags(TIFF* tif, const georeference& g, std::uint64_t first_line,
                  std::uint64_t first_position) {
    const auto line = static_cast<double>(first_line);
    const auto position = static_cast<double>(first_position);
    if (g.epsg != 0) {
        // One tiepoint: raster (0, 0) is the outer corner of the first
        // sample (its centre with pixel-is-point); lines run south.
        const std::vector<double> scale = {g.pixel_size, g.pixel_size, 0.0};
        const std::vector<double> tiepoint = {
            0.0, 0.0, 0.0, g.west + position * g.pixel_size, g.north - line * g.pixel_size, 0.0};
        if (!set_doubles(tif, geo_pixel_scale_tag, scale) ||
            !set_doubles(tif, geo_tiepoints_tag, tiepoint) || !set_epsg_keys(tif, g))
            return false;
    } else {
        // The raster coordinates of the tiepoints, and the translation of a
        // transformation, move to the picture's first sample.
        std::vector<double> tiepoints = g.tiepoints;
        for (std::size_t i = 0; i + 5 < tiepoints.size(); i += 6) {
            tiepoints[i] -= position;
            tiepoints[i + 1] -= line;
        }
        std::vector<double> matrix = g.transformation;
        if (matrix.size() == 16) {
            matrix[3] += matrix[0] * position + matrix[1] * line;
            matrix[7] += matrix[4] * position + matrix[5] * line;
            matrix[11] += matrix[8] * position + matrix[9] * line;
        }
        if (!set_doubles(tif, geo_pixel_scale_tag, g.pixel_scale) ||
            !set_doubles(tif, geo_tiepoints_tag, tiepoints) ||
            !set_doubles(tif, geo_transformation_tag, matrix) ||
            !set_doubles(tif, geo_double_params_tag, g.double_params))
            return false;
        if (!g.key_directory.empty() &&
            TIFFSetField(tif, geo_key_directory_tag,
                         static_cast<std::uint16_t>(g.key_directory.size()),
                         g.key_directory.data()) != 1)
            return false;
        if (!g.ascii_params.empty() &&
            TIFFSetField(tif, geo_ascii_params_tag, g.ascii_params.c_str()) != 1)
            return false;
    }
    if (!g.nodata.empty() && TIFFSetField(tif, TIFFTAG_GDAL_NODATA, g.nodata.c_str()) != 1)
        return false;
    return true;
}

}  // namespace hevrit
