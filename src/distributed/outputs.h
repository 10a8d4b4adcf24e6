// The output stage of a distributed run, file by file: the heightfield
// file (or its tiles) written by every process, the pictures made on rank 0.
#pragma once

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "distributed/slab.h"
#include "distributed/slab_lines.h"
#include "output/output_file.h"
#include "output/save.h"
#include "synthesis/sequence.h"

namespace hevrit {

// The held lines of the written field, moved by the shifts of g.
inline slab_lines lines_of(slab& s, const settings& st, const generated& g) {
    return slab_lines(s, static_cast<std::int64_t>(output_side(st)), g.shift_x, g.shift_y);
}

// The heightfield file of the settings, with its progress text; rank 0's
// temporary file is named to watch.
status save_distributed(slab& s, const settings& st, const generated& g, progress_sink& console,
                        temp_watch& guard);

// The tiles of the settings (-tiles), in place of the heightfield file,
// each written by one process from the lines of the tile every process
// holds, with hevrit's bytes and progress text.
status save_tiles_distributed(slab& s, const settings& st, const generated& g,
                              progress_sink& console, temp_watch& guard);

// The pictures the settings ask for, made on rank 0 from the lines every
// process sends it.
status save_pictures_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& console, temp_watch& guard);

}  // namespace hevrit
