// The cells of a file that hold no value: a GeoTIFF names the value that
// marks them in its GDAL_NODATA tag. They are set aside before the field is
// used, so that the value (often -32768 or -9999) takes no part in the
// range the field is rescaled over, and remembered so that the files
// written from the field can mark them again.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hevrit {

struct nodata_marker {
    std::string text;  // the tag as the file holds it, for the files written
    float value = 0.0f;
    bool is_nan = false;  // "nan": the cells holding a NaN
    bool marks(float v) const { return is_nan ? v != v : v == value; }
};

// The GDAL_NODATA value of tif (opened after register_geo_tags); none when
// the tag is missing or does not hold one number.
std::optional<nodata_marker> read_nodata(TIFF* tif);

// Marks in cells (one a height, 1 for a marked one; left empty when no
// height is marked) every height the marker marks and gives those the
// lowest of the other heights, which leaves the range of the field that of
// the cells that hold a value. False, with heights unchanged, when no cell
// holds a value.
bool set_aside_nodata(std::vector<float>& heights, const nodata_marker& marker,
                      std::vector<std::uint8_t>& cells);

}  // namespace hevrit
