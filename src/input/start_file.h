// The field a run starts from in place of a synthesis, read from a
// heightfield file another program made: what the program's -from and the
// C interface's from_name read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings.h"
#include "synthesis/field_store.h"

namespace hevrit {

// The widest field read: the widest a mesh index of the stages can reach.
inline constexpr int widest_start_field = 65536;

// Reads the heightfield file named path (see read_field for what it
// accepts); its side is the mesh size of the run it starts. The reader's
// refusal is an error of kind bad_input (out_of_memory when the heights
// could not be held) on standard output.
struct start_file {
    start_field field;
    std::optional<georeference> geo;  // a GeoTIFF's place on the map
    // The cells the file marks as holding no value, line after line as the
    // field's heights (1 for such a cell; see read_field), and the text of
    // the mark; empty when there are none.
    std::vector<std::uint8_t> nodata_cells;
    std::string nodata;
};
result<start_file> read_start_file(const std::string& path);

// Gives s the place on the map of the GeoTIFF a run started from (from),
// when s writes a float TIFF and no -geo of its own places the field
// elsewhere; a -nodata of s goes with it. Nothing when from is none.
void carry_placement(std::optional<georeference> from, settings& s);

}  // namespace hevrit
