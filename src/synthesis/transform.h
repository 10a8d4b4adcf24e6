// The multi-dimensional complex FFT of the synthesis's contract, over the
// machine-independent line transforms, and the real-part transform the
// synthesis runs on the mesh.
#pragma once

#include "synthesis/mesh.h"

// Transforms in place the dims[0] x ... x dims[ndim-1] complex array whose
// element k has its real part at re[k*|sign|] and its imaginary part at
// im[k*|sign|]; dims[0] varies fastest. The exponent has the sign of sign
// and the result is unnormalised (scaling 1.0 or 0.0; other values scale the
// result by that factor). Returns 0, or -1 after writing its failure line to
// standard error. The bits of the result are the same on every machine and
// for every thread count.
int fftnf(int ndim, const int dims[], float re[], float im[], int sign, double scaling);

// The real parts of fftnf(2, {n, n}, mesh float 1, mesh float 2, -2, 1.0)
// on the n x n mesh, in place; the imaginary parts are left as scratch.
// Shared over the run's worker threads; the same bits for any thread count.
void transform_real_parts(complex_mesh& mesh, int n);
