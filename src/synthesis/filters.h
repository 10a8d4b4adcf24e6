// Spectral filters: band-pass, band-reject, low-pass and high-pass gains of
// the radial frequency, applied to the spectrum before the transform.
#pragma once

#include "synthesis/mesh.h"

// Filter kinds: the sign picks the complement, the magnitude the family.
enum filter_kind : int {
    filter_band_pass = 1,
    filter_band_reject = -1,
    filter_low_pass = 2,
    filter_high_pass = -2,
};

// Multiplies the real and imaginary parts of the spectrum by the gain of the
// filter given by freq, shape (Q or order) and kind. Prints its progress.
void filter_spectrum(complex_mesh& mesh, int n, double freq, double shape, int kind);
