// The floor of a run at mesh size N: the pieces every run pays for whatever
// the code around them does. It times, in this one process, FFTW's
// single-precision two-dimensional complex transform of an N x N array
// (interleaved from float 1 of its block, as the earlier complex mesh lay,
// FFTW_ESTIMATE, one thread; see transform_bench), the 20T - 16 draws of one
// band's random stream, and one read-write pass over the heights. Each is run a
// few times and the median printed, on one line:
//   N=<n> fft=<s> draws=<s> single_draws=<s> pass=<s>
// (draws: in blocks, as the band fill takes them; single_draws: one call
// per draw, as the crater stage takes them).
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: floor_bench <N> [repeats]\n", stderr);
        return 1;
    }
    const int n = std::atoi(argv[1]);
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    field_mesh mesh;
    if (n < 1 || !mesh.allocate(n)) {
        std::fputs("floor_bench: cannot allocate the mesh\n", stderr);
        return 1;
    }
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    // Values of a spectrum's size, and every page touched before timing.
    large_floats complex(2 * count + 2);
    if (!complex.data()) {
        std::fputs("floor_bench: cannot allocate the complex array\n", stderr);
        return 1;
    }
    for (std::size_t k = 0; k < count; ++k) {
        mesh.height(k) = static_cast<float>(k % 1013) * 1e-3f;
        complex.data()[2 * k + 1] = mesh.height(k);
        complex.data()[2 * k + 2] = static_cast<float>(k % 991) * -1e-3f;
    }

    // The yardstick: the whole complex transform, as one FFTW plan runs it.
    fftwf_iodim dims[2] = {{n, 2 * n, 2 * n}, {n, 2, 2}};
    fftwf_plan plan =
        fftwf_plan_guru_split_dft(2, dims, 0, nullptr, complex.data() + 1, complex.data() + 2,
                                  complex.data() + 1, complex.data() + 2, FFTW_ESTIMATE);
    if (!plan) {
        std::fputs("floor_bench: FFTW made no plan\n", stderr);
        return 1;
    }
    const double fft = median_time(repeats, [&] { fftwf_execute(plan); });
    fftwf_destroy_plan(plan);

    const long k_max = static_cast<long>(n / 2.0 - 0.5);
    const long pairs = (k_max + 1) * (k_max + 2) / 2;
    const long draws = 20 * pairs - 16;
    // Drawn in blocks, as the band fill takes them.
    float sink = 0.0f;
    std::vector<float> block(4096);
    const double draw_time = median_time(repeats, [&] {
        random_stream rng = *random_stream::from_seed(1);
        for (long left = draws; left > 0; left -= static_cast<long>(block.size())) {
            const auto len = static_cast<std::size_t>(std::min<long>(left, 4096));
            rng.fill(block.data(), len);
            sink += block[len - 1];
        }
    });
    const double single_time = median_time(repeats, [&] {
        random_stream rng = *random_stream::from_seed(1);
        for (long d = 0; d < draws; ++d) sink += rng.next();
    });

    const double pass = median_time(repeats, [&] {
        for (std::size_t k = 0; k < count; ++k)
            mesh.height(k) = static_cast<float>(static_cast<double>(mesh.height(k)) * 0.5 + 0.25);
    });

    std::printf("N=%d fft=%.4f draws=%.4f single_draws=%.4f pass=%.4f\n", n, fft, draw_time,
                single_time, pass);
    // Keeps the draws and the pass from being optimised away.
    return sink < 0.0f || mesh.height(count / 2) < -1e30f ? 2 : 0;
}
