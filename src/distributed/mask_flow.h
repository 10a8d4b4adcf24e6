// The drainage the masks of a distributed run are made from: hevrit's
// flow_field for the lines of the mask blocks a process makes (its own
// lines and the few of the next process its last block runs into), from the
// distributed drainage of the field as the files show it.
#pragma once

#include "core/settings.h"
#include "distributed/slab.h"
#include "distributed/slab_lines.h"
#include "output/mask_layers.h"

namespace hevrit {

// The drainage of the held lines' field: area, fill depth and (with a
// river width) the widened rivers, for the file lines from the first this
// process holds to 15 past its last (all N at most), as compute_flow and
// widen_rivers give them for the whole field. Collective.
flow_field flow_of_lines(const slab& s, const slab_lines& held, const settings& st);

}  // namespace hevrit
