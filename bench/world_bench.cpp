// How closely -world fields of one seed agree between mesh sizes. For each
// pair of sizes n < N the N field (rescaled to 0..1, as written) is reduced
// to n x n two ways: by keeping only the wavenumbers the small mesh holds
// (a spectral crop, through FFTW) and by averaging the area each small
// sample stands for (a box of N/n + 1 samples each way centred on it, the
// end samples half weighted). Each is rescaled to 0..1 and compared with the
// n field: the RMS difference as a share of the n field's relief RMS, and
// the largest difference.
//
//   world_bench [-power p] [-dimension d] [-seed s] [-craters] n N [N2 ...]
//
// The first size is the small one; each further size is compared with it.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hevrit/hevrit.h"

using namespace hevrit;

namespace {

using grid = std::vector<double>;

grid rescaled(grid f) {
    const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
    const double l = *lo, h = *hi;
    for (double& v : f) v = (v - l) / (h - l);
    return f;
}

std::vector<float> world(int n, double power, double dimension, int seed, bool craters) {
    settings s;
    s.craters = craters;
    s.mesh_size = n;
    s.seed = seed;
    s.power = power;
    s.bands[0].dimension = dimension;
    s.world = true;
    result<field> f = generate_field(s);
    if (!f) {
        std::fputs(f.err().text().c_str(), stderr);
        std::exit(1);
    }
    return std::move(f->samples);
}

grid crop(const std::vector<float>& big, int N, int n) {
    const auto uN = static_cast<std::size_t>(N);
    const auto un = static_cast<std::size_t>(n);
    float* in = fftwf_alloc_real(uN * uN);
    fftwf_complex* spectrum = fftwf_alloc_complex(uN * (uN / 2 + 1));
    fftwf_plan p = fftwf_plan_dft_r2c_2d(N, N, in, spectrum, FFTW_ESTIMATE);
    std::memcpy(in, big.data(), uN * uN * sizeof(float));
    fftwf_execute(p);
    fftwf_destroy_plan(p);
    fftwf_free(in);
    const int r = (n - 1) / 2;
    const std::size_t half = un / 2 + 1;
    fftwf_complex* small = fftwf_alloc_complex(un * half);
    float* out = fftwf_alloc_real(un * un);
    std::memset(small, 0, un * half * sizeof(fftwf_complex));
    for (int a = -r; a <= r; ++a)
        for (int b = 0; b <= r; ++b) {
            const std::size_t from =
                static_cast<std::size_t>((a + N) % N) * (uN / 2 + 1) + static_cast<std::size_t>(b);
            const std::size_t to =
                static_cast<std::size_t>((a + n) % n) * half + static_cast<std::size_t>(b);
            small[to][0] = spectrum[from][0];
            small[to][1] = spectrum[from][1];
        }
    fftwf_free(spectrum);
    fftwf_plan q = fftwf_plan_dft_c2r_2d(n, n, small, out, FFTW_ESTIMATE);
    fftwf_execute(q);
    fftwf_destroy_plan(q);
    grid g(out, out + un * un);
    fftwf_free(small);
    fftwf_free(out);
    return rescaled(g);
}

grid area(const std::vector<float>& big, int N, int n) {
    const int k = N / n;
    grid out(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) {
            double sum = 0.0;
            for (int dy = -k / 2; dy <= k / 2; ++dy) {
                const double wy = std::abs(dy) == k / 2 ? 0.5 : 1.0;
                const auto y = static_cast<std::size_t>((q * k + dy + N) % N);
                for (int dx = -k / 2; dx <= k / 2; ++dx) {
                    const double wx = std::abs(dx) == k / 2 ? 0.5 : 1.0;
                    const auto x = static_cast<std::size_t>((p * k + dx + N) % N);
                    sum += wx * wy * static_cast<double>(big[y * static_cast<std::size_t>(N) + x]);
                }
            }
            out[static_cast<std::size_t>(q) * static_cast<std::size_t>(n) +
                static_cast<std::size_t>(p)] = sum;
        }
    return rescaled(out);
}

void compare(const char* how, const grid& got, const grid& small) {
    double mean = 0.0;
    for (double v : small) mean += v;
    mean /= static_cast<double>(small.size());
    double diff = 0.0, relief = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < small.size(); ++i) {
        diff += (got[i] - small[i]) * (got[i] - small[i]);
        relief += (small[i] - mean) * (small[i] - mean);
        worst = std::max(worst, std::abs(got[i] - small[i]));
    }
    std::printf("  %-5s rms %.4f %%  max %.2e\n", how, 100.0 * std::sqrt(diff / relief), worst);
}

}  // namespace

int main(int argc, char** argv) {
    double power = 1.2;
    double dimension = 2.15;
    int seed = 1;
    bool craters = false;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-power" && i + 1 < argc)
            power = std::atof(argv[++i]);
        else if (a == "-dimension" && i + 1 < argc)
            dimension = std::atof(argv[++i]);
        else if (a == "-seed" && i + 1 < argc)
            seed = std::atoi(argv[++i]);
        else if (a == "-craters")
            craters = true;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.size() < 2) {
        std::fputs("world_bench [-power p] [-dimension d] [-seed s] [-craters] n N [N2 ...]\n",
                   stderr);
        return 2;
    }
    const int n = sizes[0];
    const std::vector<float> s = world(n, power, dimension, seed, craters);
    const grid small = rescaled(grid(s.begin(), s.end()));
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const int N = sizes[i];
        const std::vector<float> big = world(N, power, dimension, seed, craters);
        std::printf("%d -> %d (power %g, dimension %g, seed %d%s)\n", N, n, power, dimension, seed,
                    craters ? ", craters" : "");
        compare("crop", crop(big, N, n), small);
        compare("area", area(big, N, n), small);
    }
    return 0;
}
