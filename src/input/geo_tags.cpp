// GeoTIFF tag registration through libtiff's tag extender, and the reading
// of the tags of an open file. The tags are declared here rather than by
// libgeotiff's own extender: loading libgeotiff (and PROJ behind it) costs
// a process about 14 ms, more than a default run, so it is loaded only when
// a run names an EPSG code (output/geo.cpp).
#include "input/geo_tags.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace hevrit {

namespace {

TIFFExtendProc parent_extender = nullptr;

// The tags as libgeotiff declares them, so that its key functions read and
// write them through libtiff alike: any count, passed as a 16-bit number
// before the values (the ASCII ones without).
void add_geo_tags(TIFF* tif) {
    static const TIFFFieldInfo tags[] = {
        {geo_pixel_scale_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoPixelScale")},
        {geo_tiepoints_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoTiePoints")},
        {geo_transformation_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoTransformationMatrix")},
        {geo_key_directory_tag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoKeyDirectory")},
        {geo_double_params_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoDoubleParams")},
        {geo_ascii_params_tag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
         const_cast<char*>("GeoASCIIParams")},
        // One ASCII value; libtiff does not know the tag itself.
        {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
         const_cast<char*>("GDALNoDataValue")},
    };
    TIFFMergeFieldInfo(tif, tags, sizeof tags / sizeof tags[0]);
    if (parent_extender) parent_extender(tif);
}

// A tag of doubles with its count, as libgeotiff registers them.
std::vector<double> doubles_of(TIFF* tif, ttag_t tag) {
    std::uint16_t count = 0;
    double* values = nullptr;
    if (TIFFGetField(tif, tag, &count, &values) != 1 || values == nullptr) return {};
    return std::vector<double>(values, values + count);
}

}  // namespace

void register_geo_tags() {
    static std::once_flag once;
    std::call_once(once, [] { parent_extender = TIFFSetTagExtender(add_geo_tags); });
}

std::optional<georeference> read_geo_tags(TIFF* tif) {
    georeference g;
    std::uint16_t count = 0;
    std::uint16_t* keys = nullptr;
    if (TIFFGetField(tif, geo_key_directory_tag, &count, &keys) != 1 || keys == nullptr ||
        count < 4)
        return std::nullopt;
    g.key_directory.assign(keys, keys + count);
    g.pixel_scale = doubles_of(tif, geo_pixel_scale_tag);
    g.tiepoints = doubles_of(tif, geo_tiepoints_tag);
    g.transformation = doubles_of(tif, geo_transformation_tag);
    g.double_params = doubles_of(tif, geo_double_params_tag);
    char* ascii = nullptr;
    if (TIFFGetField(tif, geo_ascii_params_tag, &ascii) == 1 && ascii != nullptr)
        g.ascii_params = ascii;
    const bool placed =
        (g.pixel_scale.size() == 3 && g.tiepoints.size() >= 6) || g.transformation.size() == 16;
    if (!placed) return std::nullopt;
    return g;
}

}  // namespace hevrit
