// The erosion stage of a distributed run, on the slab's field lines.
#pragma once

#include <vector>

#include "core/progress.h"
#include "core/settings.h"
#include "distributed/slab.h"

namespace hevrit {

// erode_field's stage (st.erode's amount and talus) on the field the
// processes' slabs hold, the same heights as hevrit's for any number of
// processes. With change, each held sample's height after the stage less
// its height before, laid out as the slab's lines (sample (x, y) at
// (y - y0) N + x). Collective.
void erode_distributed(slab& s, const settings& st, progress_sink& progress,
                       std::vector<float>* change = nullptr);

}  // namespace hevrit
