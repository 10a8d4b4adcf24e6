// Reading a square heightfield that another program made: a 16-bit grey
// PNG, a PGM ("P2" or "P5", any maximum up to 65535) or a single-channel
// 32-bit float TIFF, told apart by their first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace hevrit {

struct read_field_result {
    bool ok = false;
    std::string message;  // why not, one line ending in "\n", when !ok
    int side = 0;
    // side*side heights, line after line as in the file (line y, position
    // x at y*side + x): PNG and PGM values over their maximum, so 0..1;
    // TIFF values as stored, each finite.
    std::vector<float> heights;
    // The refusal is for want of memory, not for what the file holds.
    bool out_of_memory = false;
    // A GeoTIFF's georeferencing tags, as the file held them.
    std::optional<georeference> geo;
    // The cells a TIFF marks as holding no value (its GDAL_NODATA), one a
    // height, 1 for such a cell; their heights are the lowest of the
    // others. Empty, with nodata empty, when the file marks none.
    std::vector<std::uint8_t> nodata_cells;
    std::string nodata;  // the GDAL_NODATA text
};

// Reads the file named path. Refuses (with the reason) a file that cannot
// be opened, is of another kind, is not square, is an 8-bit or colour PNG,
// a TIFF of other samples than one 32-bit float channel, ends early,
// holds a value that is not a finite number (but in a cell its GDAL_NODATA
// marks), or holds its no-data value in every cell. A side above max_side, or one
// whose values the file is too short to hold, is refused before anything of
// that size is allocated. The file is opened once; a pipe or device is read
// whole into memory (up to 4 GiB) before it is decoded.
read_field_result read_field(const std::string& path, int max_side);

}  // namespace hevrit
