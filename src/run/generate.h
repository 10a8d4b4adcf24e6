// The generation sequence: seed, synthesise, shape, crater, normalise and
// find the peak.
#pragma once

#include <cmath>

#include "synthesis/mesh.h"

// Runs the whole sequence on a mesh it has spectral_synthesis create. On
// return the real parts lie in [0, 1], output_params.seed holds the seed used
// and run_params.shift_x, shift_y are set.
void generate_field(complex_mesh& mesh, int n);

// Maps the real parts of the n*n samples linearly onto [lo, hi]. The smallest
// sample lands exactly on lo. A constant field is set to lo everywhere.
void rescale_field(complex_mesh& mesh, int n, float lo, float hi);

// Raises every non-zero real part to power, keeping its sign; zeros stay 0.
void exponent_field(complex_mesh& mesh, int n, double power);

// 1 for x > 0, -1 for x < 0, 0 otherwise (zero or not a number).
double sign_of(double x);

// Position of the highest real part; the first in scan order on ties.
void find_peak(const complex_mesh& mesh, int n, int& px, int& py);

// The crater count of a mesh size and density, truncated toward zero.
// Returns false when it does not fit an int.
bool crater_count(int n, double density, int& count);

// The linear map of a rescale from [mn, mx] onto [lo, hi], one sample at a
// time. A constant field has no range to map; it lands on the lower bound
// rather than on the 0/0 of the scale.
struct rescale_map {
    double dmn;
    double ds;
    double dlo;
    bool constant;
    float lo;

    rescale_map(float mn, float mx, float lo_, float hi_) : lo(lo_) {
        constant = (mx == mn);
        const float s = static_cast<float>((static_cast<double>(hi_) - static_cast<double>(lo_)) /
                                           (static_cast<double>(mx) - static_cast<double>(mn)));
        dmn = mn;
        // A span narrower than about 2 / FLT_MAX (a -limit range of 1e-40, a
        // spectrum filtered almost to nothing) has a scale past single
        // precision, which would turn every sample into an infinity or NaN;
        // the scale is then kept in double, where it fits. Every other span
        // keeps the single-precision scale its seeds were made with.
        ds = std::isfinite(s) ? static_cast<double>(s)
                              : (static_cast<double>(hi_) - static_cast<double>(lo_)) /
                                    (static_cast<double>(mx) - static_cast<double>(mn));
        dlo = lo_;
    }
    float operator()(float v) const {
        if (constant) return lo;
        return static_cast<float>((static_cast<double>(v) - dmn) * ds + dlo);
    }
};

// The exponent stage on one sample: |x|^power with the sign of x; 0 stays 0.
struct exponent_map {
    double power;
    float operator()(float v) const {
        const double x = v;
        if (x == 0.0) return v;
        return static_cast<float>(std::pow(std::fabs(x), power) * sign_of(x));
    }
};
