// A field started from a file that marks some of its cells as holding no
// value (a DEM's surroundings), for the C interface, whose callers read
// such files by name: the cells follow the field through the peak shift,
// are the lowest height in the samples, and stay no-data in a float TIFF.
#pragma once

#include <cstdint>
#include <vector>

#include "hevrit/hevrit.h"

namespace hevrit {

// generate_field_from for such a start: cells holds 1 for each cell with
// no value, line after line as start's heights. The field's samples there
// are the lowest height, 0, as every file but a float TIFF shows them, and
// cells comes back laid out as the samples (the peak shift applied).
result<field> generate_field_marked(const settings& s, const field& start,
                                    std::vector<std::uint8_t>& cells,
                                    const run_options& options = {});

// write_field for a field whose cells (1 for a cell with no value, laid out
// as f's samples) hold no value: a float TIFF holds s's no-data value there
// (NaN without one), as the program writes a field read with -from; every
// other file shows the samples as they are.
status write_field_marked(const field& f, const std::uint8_t* cells, const settings& s,
                          const run_options& options = {});

}  // namespace hevrit
