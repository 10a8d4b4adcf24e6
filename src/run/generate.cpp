// The generation sequence and the whole-field operations it is built from:
// rescales, the exponent stage, the crater count and the peak search.
#include "run/generate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "random/gauss.h"
#include "random/ranmar.h"
#include "run/fatal.h"
#include "run/params.h"
#include "synthesis/craters.h"
#include "synthesis/spectrum.h"

namespace {

std::size_t sample_count(int n) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
}

// Smallest and largest real part; false when any sample is not finite.
bool field_range(const complex_mesh& mesh, int n, float& lo, float& hi) {
    const std::size_t count = sample_count(n);
    float mn = mesh.re(0);
    float mx = mn;
    bool finite = true;
    for (std::size_t k = 0; k < count; ++k) {
        const float v = mesh.re(k);
        finite &= std::isfinite(v);
        if (v < mn) mn = v;
        if (v > mx) mx = v;
    }
    lo = mn;
    hi = mx;
    return finite;
}

void rescale_from(complex_mesh& mesh, int n, float mn, float mx, float lo, float hi) {
    const std::size_t count = sample_count(n);
    if (mx == mn) {
        // A constant field has no range to map; it lands on the lower bound
        // rather than on the 0/0 of the scale.
        for (std::size_t k = 0; k < count; ++k) mesh.re(k) = lo;
        return;
    }
    const float s = static_cast<float>((static_cast<double>(hi) - static_cast<double>(lo)) /
                                       (static_cast<double>(mx) - static_cast<double>(mn)));
    const double dmn = mn;
    const double ds = s;
    const double dlo = lo;
    for (std::size_t k = 0; k < count; ++k)
        mesh.re(k) = static_cast<float>((static_cast<double>(mesh.re(k)) - dmn) * ds + dlo);
}

void progress(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

void exponent_field(complex_mesh& mesh, int n, double power) {
    const std::size_t count = sample_count(n);
    for (std::size_t k = 0; k < count; ++k) {
        const double x = mesh.re(k);
        if (x != 0.0) mesh.re(k) = static_cast<float>(std::pow(std::fabs(x), power) * sign_of(x));
    }
}

double sign_of(double x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;
}

void rescale_field(complex_mesh& mesh, int n, float lo, float hi) {
    float mn = 0.0f;
    float mx = 0.0f;
    field_range(mesh, n, mn, mx);
    rescale_from(mesh, n, mn, mx, lo, hi);
}

void find_peak(const complex_mesh& mesh, int n, int& px, int& py) {
    float best = mesh.re(0);
    px = py = 0;
    for (int x = 0; x < n; ++x) {
        const std::size_t row = mesh.at(x, 0);
        for (int y = 0; y < n; ++y) {
            const float v = mesh.re(row + static_cast<std::size_t>(y));
            if (v > best) {
                best = v;
                px = x;
                py = y;
            }
        }
    }
}

bool crater_count(int n, double density, int& count) {
    const double c = std::pow(n / 256.0, 0.7) * 700.0 * density;
    // Truncation toward zero is defined only for values that fit an int.
    if (!(c > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          c < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return false;
    count = static_cast<int>(c);
    return true;
}

void generate_field(complex_mesh& mesh, int n) {
    run_params_record& p = run_params;
    if (!p.seed_given) seed_from_clock();
    init_gauss(p.seed);
    std::printf("-seed %d\n", p.seed);
    output_params.seed = p.seed;

    if (spectral_synthesis(mesh, n) != 0) {
        // The transform has said what failed; its output is undefined and is
        // not worth a file.
        std::exit(1);
    }

    progress("rescaling");
    progress(".");
    float mn = 0.0f;
    float mx = 0.0f;
    if (!field_range(mesh, n, mn, mx))
        fatal_error("The spectrum overflows single precision: choose a smaller -dimension or band weight.\n");
    if (p.limit_on)
        rescale_from(mesh, n, mn, mx, static_cast<float>(p.limit_low),
                     static_cast<float>(p.limit_high));
    else
        rescale_from(mesh, n, mn, mx, 0.0f, 1.0f);

    progress(".");
    if (p.power != 1.0) exponent_field(mesh, n, p.power);

    progress(".");
    rescale_field(mesh, n, -1.0f, 1.0f);

    progress(".");
    if (p.craters_on) {
        int count = 0;
        if (!crater_count(n, p.crater_density, count))
            fatal_error("-craters: the crater density gives more craters than can be counted\n");
        std::printf("adding %d craters...", count);
        add_craters(mesh, count, n, p.wrap, p.crater_depth, p.crater_size);
    }

    rescale_field(mesh, n, 0.0f, 1.0f);
    int px = 0;
    int py = 0;
    find_peak(mesh, n, px, py);
    std::fputs("\n", stdout);

    p.shift_x = px - static_cast<int>(static_cast<double>(p.xsize) * static_cast<double>(p.peak_x));
    p.shift_y = py - static_cast<int>(static_cast<double>(p.ysize) * static_cast<double>(p.peak_y));
}
