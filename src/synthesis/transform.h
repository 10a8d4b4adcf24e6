// The real-part transform the synthesis runs on the mesh, over the
// machine-independent line transforms.
#pragma once

#include "core/pool.h"
#include "core/progress.h"
#include "synthesis/mesh.h"

namespace hevrit {

// The real parts of the unnormalised forward 2-D DFT (exponent sign -1) on
// the n x n mesh, in place; the imaginary parts are left as scratch. Shared
// over the pool; the same bits for any thread count. progress hears of the
// stage, counted in blocks of lines of both passes.
void transform_real_parts(complex_mesh& mesh, int n, worker_pool& pool, progress_sink& progress);

}  // namespace hevrit
