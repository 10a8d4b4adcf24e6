// The output stage of a distributed run started from a file with cells
// that hold no value: hevrit's files, with those cells marked as hevrit
// marks them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "distributed/slab.h"
#include "output/output_file.h"
#include "synthesis/sequence.h"

namespace hevrit {

// write_outputs_distributed with the held samples marked in cells (one
// entry a held sample, in the slab's order, 1 a cell holding no value)
// written as hevrit writes them: in a float TIFF heightfield file as NaN,
// which its writer turns into the run's no-data value, in every other file
// as the lowest height, 0. The held samples are as they were on return.
status write_outputs_with_nodata_distributed(slab& s, const std::vector<std::uint8_t>& cells,
                                             const settings& st, const generated& g,
                                             progress_sink& progress, temp_watch& watch);

}  // namespace hevrit
