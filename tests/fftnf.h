// The multi-dimensional complex FFT over the library's machine-independent
// line transforms: the full complex transform against which the tests
// check the synthesis's real-part transform.
#pragma once

#include "core/pool.h"

namespace hevrit {

// Transforms in place the dims[0] x ... x dims[ndim-1] complex array whose
// element k has its real part at re[k*|sign|] and its imaginary part at
// im[k*|sign|]; dims[0] varies fastest. The exponent has the sign of sign
// and the result is unnormalised. Returns 0, or -1 when ndim or a dimension
// is below 1. The bits of the result are the same on every machine and for
// every thread count.
int fftnf(int ndim, const int dims[], float re[], float im[], int sign, worker_pool& pool);

}  // namespace hevrit
