// The mask files of a distributed run, every layer hevrit makes, made by
// the processes that hold the lines.
#pragma once

#include <optional>

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "distributed/slab.h"
#include "output/output_file.h"
#include "synthesis/sequence.h"

namespace hevrit {

// Writes the mask files of st (none of them refused) from the held field
// lines, moved by the shifts of g: each block of lines of a file is made by
// the process holding its first line, with the lines next to its own that
// it reads from the processes holding them, and rank 0 puts the blocks in
// order into the file; the same files and progress text as hevrit's, and
// on failure rank 0's error on every process (the others' without text).
status save_masks_distributed(slab& s, const settings& st, const generated& g,
                              progress_sink& progress, temp_watch& watch);

}  // namespace hevrit
