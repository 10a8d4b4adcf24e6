// The field of -from in a distributed run: read on rank 0 a few lines at a
// time and handed to the processes that hold them, so no process needs room
// for more than its slab.
#pragma once

#include "core/error.h"
#include "distributed/slab.h"
#include "run/cli.h"
#include "synthesis/field_store.h"

namespace hevrit {

// Reads the -from file of c into the field lines of s, which it allocates
// for the file's side, and then applies what the file tells the run
// (adopt_start_file: the mesh size, a GeoTIFF's place) to c on every
// process. Collective. The whole file is read and checked before it
// returns, so a refusal comes where hevrit's does, before the echo: the
// reader's refusal, the refusal for want of memory for the slab, or the
// -mesh that disagrees; the same error on every process (with its text on
// rank 0). On success the start field to hand to the sequence: the side,
// with no heights, since they are in the slab. Cells a GeoTIFF's no-data
// value marks are set aside as hevrit sets them aside: c.nodata holds the
// mark's text on every process, c.nodata_cells the marks of this process's
// own samples (in the slab's order, 1 a marked cell), and the marked
// samples the lowest height of the others.
result<start_field> read_start_distributed(command_line& c, slab& s);

}  // namespace hevrit
