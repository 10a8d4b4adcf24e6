// The transform the synthesis runs on the mesh, from its half spectrum to
// its heights, over the machine-independent line transforms.
#pragma once

#include "core/pool.h"
#include "core/progress.h"
#include "synthesis/mesh.h"

namespace hevrit {

// The unnormalised forward 2-D DFT (exponent sign -1) of the mesh's
// Hermitian spectrum, in place: afterwards the mesh holds its n x n real
// heights. Shared over the pool; the same bits for any thread count.
// progress hears of the stage, counted in blocks of lines of both passes.
void transform_spectrum(field_mesh& mesh, int n, worker_pool& pool, progress_sink& progress);

}  // namespace hevrit
