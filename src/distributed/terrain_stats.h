// -stats in hevrit-mpi: the terrain measurements of the finished field,
// the same numbers as hevrit's.
#pragma once

#include <optional>

#include "core/terrain_measures.h"
#include "distributed/slab.h"

namespace hevrit {

// Measures the field whose lines the processes hold (collective). The
// measures follow the drainage network through the whole field in one
// order and transform the whole field, so rank 0 gathers it in hevrit's
// layout (4 N^2 bytes) and measures it there with threads workers (about
// 40 N^2 bytes more, for the length of the measurement); the other
// processes send their lines and hold nothing extra. Every process releases
// its slab once its lines are sent or placed: the report comes last. The
// measures on rank 0, nothing on the others.
std::optional<terrain_measures> measure_terrain_distributed(slab& s, bool wrap, int threads);

}  // namespace hevrit
