// The multi-dimensional complex FFT the synthesis calls, over FFTW's single
// precision transforms with timing-independent plans.
#pragma once

// Transforms in place the dims[0] x ... x dims[ndim-1] complex array whose
// element k has its real part at re[k*|sign|] and its imaginary part at
// im[k*|sign|]; dims[0] varies fastest. The exponent has the sign of sign
// and the result is unnormalised (scaling 1.0 or 0.0; other values scale the
// result by that factor). Returns 0, or -1 after writing its failure line to
// standard error.
int fftnf(int ndim, const int dims[], float re[], float im[], int sign, double scaling);
