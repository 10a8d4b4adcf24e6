// Reading the no-data value of a GeoTIFF and setting its cells aside.
#include "input/nodata.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace hevrit {

std::optional<nodata_marker> read_nodata(TIFF* tif) {
    char* text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &text) != 1 || text == nullptr) return std::nullopt;
    nodata_marker m;
    m.text = text;
    // One number, spaces around it allowed, as GDAL writes and reads it.
    const char* at = text;
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end == at) return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return std::nullopt;
    // The samples are floats: the value they hold is the tag's as a float.
    m.is_nan = std::isnan(v);
    m.value = static_cast<float>(v);
    return m;
}

bool set_aside_nodata(std::vector<float>& heights, const nodata_marker& marker,
                      std::vector<std::uint8_t>& cells) {
    std::size_t marked = 0;
    bool any = false;
    float lowest = 0.0f;
    for (const float v : heights) {
        if (marker.marks(v)) {
            ++marked;
        } else if (!any || v < lowest) {
            lowest = v;
            any = true;
        }
    }
    if (!any) return false;
    cells.clear();
    if (marked == 0) return true;
    cells.assign(heights.size(), 0);
    for (std::size_t k = 0; k < heights.size(); ++k)
        if (marker.marks(heights[k])) {
            cells[k] = 1;
            heights[k] = lowest;
        }
    return true;
}

}  // namespace hevrit
