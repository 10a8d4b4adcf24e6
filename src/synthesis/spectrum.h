// The random power-law spectrum, band by band, and its transform into the
// raw heightfield.
#pragma once

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"

namespace hevrit {

// Allocates mesh for s.mesh_size squared samples, adds every band of s with
// draws from rng, applies the filters of s and transforms it in place. On
// an error (no memory for the mesh, a filter pole, a failed transform) the
// mesh holds nothing worth keeping.
status synthesise(const settings& s, field_mesh& mesh, random_stream& rng, worker_pool& pool,
                  progress_sink& progress);

// Adds one band with h = 3 - D and weight w to the spectrum in place,
// counting its draws on meter.
void add_band(field_mesh& mesh, int n, double h, double w, random_stream& rng, worker_pool& pool,
              progress_sink& progress, const stage_meter& meter = {});

}  // namespace hevrit
