// Georeferencing of a TIFF: which EPSG codes name a coordinate system a
// map raster can lie in, and the GeoTIFF tags of a picture (the whole field
// or one tile of it) placed as the settings say. libgeotiff is loaded on
// first use, not linked: with PROJ behind it, it would cost every run about
// 14 ms of start-up.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "core/settings.h"

namespace hevrit {

enum class crs_kind { unknown, geographic, projected, no_library };

// What the EPSG registry (PROJ's database, through libgeotiff) says the
// code is: a geographic 2-D system (latitude and longitude), a projected
// one, or anything else, unknown codes included; no_library when
// libgeotiff cannot be loaded (geotiff_load_error() says why).
crs_kind crs_kind_of(int epsg);

// Why libgeotiff could not be loaded; empty once it is.
std::string geotiff_load_error();

// The GeoTIFF tags of g on tif, for a picture whose top-left sample is
// sample (first_line, first_position) of the written field: the tiepoint
// moves with it, so tiles lie side by side on the map. tif must have been
// opened after register_geo_tags(). False when libtiff refused a tag.
bool set_geo_tags(TIFF* tif, const georeference& g, std::uint64_t first_line,
                  std::uint64_t first_position);

}  // namespace hevrit
