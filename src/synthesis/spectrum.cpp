// The random spectrum: for each dimension band, amplitudes that fall off as
// a power of the radial frequency with Gaussian weights and uniform phases,
// added point-symmetrically into the mesh, then filtered and transformed.
#include "synthesis/spectrum.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "random/gauss.h"
#include "random/ranmar.h"
#include "run/params.h"
#include "synthesis/filters.h"
#include "synthesis/transform.h"

namespace {

constexpr double two_pi = 6.283185307179586;

// One draw step: a phase, an amplitude for the frequency pair whose squared
// length is r2 (none for the zero frequency), and the same complex value
// added to one or two targets.
struct band_fill {
    complex_mesh& mesh;
    double e;  // band exponent
    double s;  // band weight

    void step(std::int64_t r2, std::size_t first, std::size_t second, bool has_second) {
        const double phase =
            (static_cast<double>(ran1()) * 32767.0 / gauss_scale) * two_pi;
        double amplitude = 0.0;
        if (r2 != 0) amplitude = std::pow(static_cast<double>(r2), e) * gauss();
        const double vr = std::cos(phase) * amplitude * s;
        const double vi = std::sin(phase) * amplitude * s;
        add(first, vr, vi);
        if (has_second) add(second, vr, vi);
    }

    void add(std::size_t k, double vr, double vi) {
        mesh.re(k) = static_cast<float>(static_cast<double>(mesh.re(k)) + vr);
        mesh.im(k) = static_cast<float>(static_cast<double>(mesh.im(k)) + vi);
    }
};

void print_spectrum(const complex_mesh& mesh, int n) {
    std::fputs("Real portion of freq. domain array:\n", stdout);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x)
            std::printf("%1.1e ", static_cast<double>(mesh.re(mesh.at(x, y))));
        std::fputs("\n", stdout);
    }
}

}  // namespace

void add_band(complex_mesh& mesh, int n, double h, double s) {
    const int k_max = static_cast<int>(n / 2.0 - 0.5);
    const double e = -(h + 1.0) / 2.0;
    std::fputs("filling random array...", stdout);
    std::fflush(stdout);

    band_fill fill{mesh, e, s};
    const int m = n - 1;  // reflections are N - 1 - a, not N - a
    for (int i = 0; i <= k_max; ++i) {
        for (int j = 0; j <= i; ++j) {
            const std::int64_t r2 = std::int64_t{i} * i + std::int64_t{j} * j;
            const bool origin = (i == 0 && j == 0);
            fill.step(r2, mesh.at(j, i), mesh.at(m - j, m - i), !origin);  // alpha
            fill.step(r2, mesh.at(i, j), mesh.at(m - i, m - j), !origin);  // beta
        }
        for (int j = 0; j <= i; ++j) {
            const std::int64_t r2 = std::int64_t{i} * i + std::int64_t{j} * j;
            fill.step(r2, mesh.at(j, m - i), mesh.at(m - j, i), true);  // gamma
            fill.step(r2, mesh.at(i, m - j), mesh.at(m - i, j), true);  // delta
        }
    }

    const int half = n / 2;
    mesh.im(mesh.at(half, 0)) = 0.0f;
    mesh.im(mesh.at(0, half)) = 0.0f;
    mesh.im(mesh.at(half, half)) = 0.0f;
}

int spectral_synthesis(complex_mesh& mesh, int n) {
    const std::uint64_t printed = mesh_printed_bytes(n);
    if (!mesh.allocate(n)) {
        std::fprintf(stderr, "Cannot allocate %d x %d result array (%" PRIu64 " bytes).\n", n, n,
                     printed);
        std::exit(1);
    }
    std::printf("Success allocating %d x %d result array (%" PRIu64 " bytes).\n", n, n, printed);

    for (int r = 0; r < run_params.n_dims; ++r)
        add_band(mesh, n, 3.0 - run_params.dims[r], run_params.dim_scales[r]);

    if (n < 20) print_spectrum(mesh, n);

    const run_params_record& p = run_params;
    if (p.bp_on) filter_spectrum(mesh, n, p.bp_freq, p.bp_q, filter_band_pass);
    if (p.br_on) filter_spectrum(mesh, n, p.br_freq, p.br_q, filter_band_reject);
    if (p.lp_on) filter_spectrum(mesh, n, p.lp_freq, p.lp_order, filter_low_pass);
    if (p.hp_on) filter_spectrum(mesh, n, p.hp_freq, p.hp_order, filter_high_pass);

    std::fputs("Calculating inverse FFT\n", stdout);
    // dims[0] runs over y (the fast index), dims[1] over x; the stride of two
    // floats walks the interleaved samples from float 1.
    const int dims[2] = {n, n};
    return fftnf(2, dims, mesh.block() + 1, mesh.block() + 2, -2, 1.0);
}
