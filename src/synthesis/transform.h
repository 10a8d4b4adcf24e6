// The two-dimensional complex FFT the synthesis calls, over FFTW's single
// precision transforms with timing-independent plans.
#pragma once

#include "core/pool.h"

namespace hevrit {

// Transforms in place the dims[0] x dims[1] complex array whose element k
// has its real part at re[k*|sign|] and its imaginary part at im[k*|sign|];
// dims[0] varies fastest. The exponent has the sign of sign and the result
// is unnormalised. ndim must be 2. Returns 0, or -1 when the sizes are out
// of the library's reach or it could not plan; the caller words the message.
int fftnf(int ndim, const int dims[], float re[], float im[], int sign, worker_pool& pool);

}  // namespace hevrit
