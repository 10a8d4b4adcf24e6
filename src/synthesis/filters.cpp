// The four spectral filters as one operation: a real gain of the radial
// frequency, applied to a quadrant of offsets and mirrored onto the partner
// samples, in double arithmetic with single-precision storage.
#include "synthesis/filters.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/portable_math.h"

namespace hevrit {

namespace {

// The gains of row i, j_first <= j < j_end, with the pole check every caller
// of the passes below needs: false when one is not a finite number. An order
// filter with a negative corner and an odd order has a pole where r equals
// -freq; a sample there would turn the field into infinities and NaN, so
// the pass stops instead.
bool checked_gains(const filter_setup& f, int i, int j_first, int j_end, double* out) {
    filter_gains(f, i, j_first, j_end, out);
    for (int j = j_first; j < j_end; ++j)
        if (!std::isfinite(out[j - j_first])) return false;
    return true;
}

// Scales the value at (x, y) by h where the mesh stores it (y <= n/2): the
// passes reach every value and its conjugate alike, so the half stored
// takes the gain of both.
void scale_sample(field_mesh& mesh, int n, int x, int y, double h) {
    if (2 * y > n) return;
    float* v = mesh.spectrum_at(x, y);
    v[0] = static_cast<float>(static_cast<double>(v[0]) * h);
    v[1] = static_cast<float>(static_cast<double>(v[1]) * h);
}

}  // namespace

const char* const filter_pole_message =
    "\nFilter gain is not a finite number for these settings; choose another "
    "frequency or order.\n";

filter_setup make_filter_setup(int n, double freq, double shape, int kind) {
    filter_setup f{};
    // A zero frequency would divide by zero; the stored setting keeps its 0.
    f.freq = (freq == 0.0) ? -0.00001 : freq;
    f.shape = shape;
    f.kind = kind;
    // N*N/4 in integer division, summed as an integer; 64 bits because N*N
    // passes 2^31 above N = 46340.
    const std::int64_t quarter = static_cast<std::int64_t>(n) * n / 4;
    f.inv = 1.0 / std::sqrt(static_cast<double>(quarter + quarter));
    const double q = shape * f.freq;
    f.c = 1.0 / (q * q);
    return f;
}

void filter_gains(const filter_setup& f, std::int64_t i, std::int64_t j_first, std::int64_t j_end,
                  double* out) {
    const bool band = f.kind == filter_band_pass || f.kind == filter_band_reject;
    for (std::int64_t j = j_first; j < j_end; ++j) {
        // Written out for (0, 0) so that N = 1, whose normaliser is infinite,
        // still gives r = 0 there.
        const double r =
            (i == 0 && j == 0) ? 0.0 : std::sqrt(static_cast<double>(i * i + j * j)) * f.inv;
        const double d = band ? 1.0 - r / f.freq : r / f.freq;
        out[j - j_first] = d;
    }
    const auto count = static_cast<std::size_t>(j_end - j_first);
    // The band family squares; the order family raises to the order, a
    // batch of values at a time.
    if (!band) pow_each(out, f.shape, out, count);
    for (std::size_t t = 0; t < count; ++t) {
        double h = band ? f.c / (out[t] * out[t] + f.c) : 1.0 / (1.0 + out[t]);
        if (f.kind < 0) h = 1.0 - h;
        out[t] = h;
    }
}

double filter_gain_value(const filter_setup& f, std::int64_t i, std::int64_t j) {
    double h = 0.0;
    filter_gains(f, i, j, j + 1, &h);
    return h;
}

status filter_spectrum(field_mesh& mesh, int n, double freq, double shape, int kind,
                       progress_sink& progress) {
    const filter_setup f = make_filter_setup(n, freq, shape, kind);
    const auto pole = [] { return error(stream::out, filter_pole_message); };

    progress.now("filtering array..");

    const int half = n / 2;
    std::vector<double> gains(static_cast<std::size_t>(half) + 1);
    // Pass 1: the quadrant of non-negative offsets and its point mirror.
    // Self-partners, (0, 0) and for even N the three samples at N/2, are
    // reached twice and so get the square of their gain.
    for (int i = 0; i <= half; ++i) {
        const int ip = (i == 0) ? 0 : n - i;
        if (!checked_gains(f, i, 0, half + 1, gains.data())) return pole();
        for (int j = 0; j <= half; ++j) {
            const int jp = (j == 0) ? 0 : n - j;
            const double h = gains[static_cast<std::size_t>(j)];
            scale_sample(mesh, n, i, j, h);
            scale_sample(mesh, n, ip, jp, h);
        }
    }

    progress.now(".");

    mesh.spectrum_at(half, 0)[1] = 0.0f;
    mesh.spectrum_at(0, half)[1] = 0.0f;
    mesh.spectrum_at(half, half)[1] = 0.0f;

    // Pass 2: the two mixed quadrants. For odd N these two passes leave the
    // samples next to the middle row and column as they were; stored seeds
    // rely on that.
    for (int i = 1; i <= half - 1; ++i) {
        if (!checked_gains(f, i, 1, half, gains.data())) return pole();
        for (int j = 1; j <= half - 1; ++j) {
            const double h = gains[static_cast<std::size_t>(j - 1)];
            scale_sample(mesh, n, i, n - j, h);
            scale_sample(mesh, n, n - i, j, h);
        }
    }
    return {};
}

}  // namespace hevrit
