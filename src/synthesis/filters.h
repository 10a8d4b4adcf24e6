// Spectral filters: band-pass, band-reject, low-pass and high-pass gains of
// the radial frequency, applied to the spectrum before the transform.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "core/progress.h"
#include "synthesis/mesh.h"

namespace hevrit {

// Filter kinds: the sign picks the complement, the magnitude the family.
enum filter_kind : int {
    filter_band_pass = 1,
    filter_band_reject = -1,
    filter_low_pass = 2,
    filter_high_pass = -2,
};

// Multiplies the real and imaginary parts of the mesh's half spectrum by the
// gain of the
// filter given by freq, shape (Q or order) and kind, with its progress
// text. A gain that is not a finite number (a pole of the settings) stops
// the pass with filter_pole_message.
status filter_spectrum(field_mesh& mesh, int n, double freq, double shape, int kind,
                       progress_sink& progress);

// The settings of one filter call, fixed before its passes start.
struct filter_setup {
    double freq;   // centre or corner frequency, never exactly 0
    double shape;  // Q or order
    double inv;    // 1 / distance of the corner sample (N/2, N/2)
    double c;      // 1 / (Q * freq)^2, used by the band family
    int kind;
};

filter_setup make_filter_setup(int n, double freq, double shape, int kind);

// The gains at wrapped offsets (i, j), i, j >= 0, for j_first <= j < j_end,
// into out[j - j_first]. A gain may be infinite or not a number at a pole of
// the settings; filter_spectrum stops there.
void filter_gains(const filter_setup& f, std::int64_t i, std::int64_t j_first, std::int64_t j_end,
                  double* out);

// The gain at one offset (i, j); a row of them is cheaper through
// filter_gains.
double filter_gain_value(const filter_setup& f, std::int64_t i, std::int64_t j);

// What the run says when a gain is not a finite number.
extern const char* const filter_pole_message;

}  // namespace hevrit
