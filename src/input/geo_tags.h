// The GeoTIFF tags as libtiff sees them: registered once per process so
// that files opened afterwards read and write them, and read from an open
// file into the georeference of the settings.
#pragma once

#include <tiffio.h>

#include <optional>

#include "core/settings.h"

namespace hevrit {

// The tag numbers: the GeoTIFF model's three (ModelPixelScale,
// ModelTiepoint, ModelTransformation) and its three GeoKey tags.
inline constexpr ttag_t geo_pixel_scale_tag = 33550;
inline constexpr ttag_t geo_tiepoints_tag = 33922;
inline constexpr ttag_t geo_transformation_tag = 34264;
inline constexpr ttag_t geo_key_directory_tag = 34735;
inline constexpr ttag_t geo_double_params_tag = 34736;
inline constexpr ttag_t geo_ascii_params_tag = 34737;

// Makes libtiff know ModelPixelScale, ModelTiepoint, ModelTransformation,
// the three GeoKey tags and GDAL_NODATA in every TIFF opened from now on.
// Safe to call from several threads and many times.
void register_geo_tags();

// The georeferencing tags of tif (opened after register_geo_tags), carried
// as they are (epsg 0); none when it has no GeoKeyDirectory or neither a
// tiepoint with a scale nor a transformation. GDAL_NODATA is read apart
// (input/nodata.h): it marks cells, which the field keeps track of.
std::optional<georeference> read_geo_tags(TIFF* tif);

}  // namespace hevrit
