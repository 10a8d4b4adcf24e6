// The generation sequence: seed, synthesise, shape, crater, normalise and
// find the peak.
#pragma once

#include <cmath>
#include <cstddef>

#include "core/portable_math.h"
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
        return static_cast<float>(portable_pow(std::fabs(x), power) * sign_of(x));
    }

    // The same on every other float of v[0 .. 2 count) (the real parts of
    // count samples), each first mapped by pre; the powers go through the
    // batch function, count at most map_run.
    static constexpr std::size_t map_run = 256;
    template <class Pre>
    void map_strided(float* v, std::size_t count, Pre pre) const {
        float f[map_run];
        double magnitude[map_run] = {};  // zeroed: GCC cannot see count <= map_run
        double raised[map_run];
        for (std::size_t k = 0; k < count; ++k) {
            f[k] = pre(v[2 * k]);
            magnitude[k] = std::fabs(static_cast<double>(f[k]));
        }
        pow_each(magnitude, power, raised, count);
        for (std::size_t k = 0; k < count; ++k) {
            const double x = f[k];
            v[2 * k] = x == 0.0 ? f[k] : static_cast<float>(raised[k] * sign_of(x));
        }
    }
};
