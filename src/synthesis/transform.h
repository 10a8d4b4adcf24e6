// The multi-dimensional complex FFT over the machine-independent line
// transforms, and the real-part transform the synthesis runs on the mesh.
#pragma once

#include "core/pool.h"
#include "core/progress.h"
#include "synthesis/mesh.h"

namespace hevrit {

// Transforms in place the dims[0] x ... x dims[ndim-1] complex array whose
// element k has its real part at re[k*|sign|] and its imaginary part at
// im[k*|sign|]; dims[0] varies fastest. The exponent has the sign of sign
// and the result is unnormalised. Returns 0, or -1 when ndim or a dimension
// is below 1. The bits of the result are the same on every machine and for
// every thread count. The full complex transform, against which the
// synthesis's real-part transform is checked.
int fftnf(int ndim, const int dims[], float re[], float im[], int sign, worker_pool& pool);

// The real parts of fftnf(2, {n, n}, mesh float 1, mesh float 2, -2) on
// the n x n mesh, in place; the imaginary parts are left as scratch. Shared
// over the pool; the same bits for any thread count. progress hears of the
// stage, counted in blocks of lines of both passes.
void transform_real_parts(complex_mesh& mesh, int n, worker_pool& pool, progress_sink& progress);

}  // namespace hevrit
