// The generation sequence, written once: seed, spectrum, transform,
// shaping, craters, normalising and the peak. Both programs and the library
// run it.
#pragma once

#include <vector>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "synthesis/field_store.h"
#include "synthesis/mesh.h"

namespace hevrit {

// What a run found on its way, for the stages after it: the seed it used
// (drawn from the clock when the settings give none), the position of the
// highest sample of the finished field, and the shifts that move that peak
// to the settings' peak place (0 without one). Positions are mesh indices:
// peak_x the slow one (the position along a file line), peak_y the fast one
// (the file line).
struct generated {
    int seed = 0;
    int peak_x = 0;
    int peak_y = 0;
    int shift_x = 0;
    int shift_y = 0;
    // What the erosion stage changed, when erosion_change_wanted: each
    // sample's height after the stage less its height before, in the units
    // of the finished field (0..1 over its range), at mesh index x * N + y;
    // empty otherwise.
    std::vector<float> erosion_change;
};

// Whether s asks for what the erosion stage changed (the deposition mask).
bool erosion_change_wanted(const settings& s);

// Runs the whole sequence on s, which must be valid (validate()), into mesh,
// which it allocates. With start (whose side must be s.mesh_size) the field
// is that one, rescaled, instead of a synthesis, and keeps its shape (no
// limit, no exponent). On success the heights lie in [0, 1]. Progress
// text goes to progress; nothing is printed.
result<generated> generate(const settings& s, field_mesh& mesh, worker_pool& pool,
                           progress_sink& progress, const start_field* start = nullptr);

// The same sequence over any field store: the one the distributed program
// runs on its slabs.
result<generated> generate(const settings& s, field_store& store, progress_sink& progress,
                           const start_field* start = nullptr);

}  // namespace hevrit
