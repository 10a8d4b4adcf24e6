// The project's transform of the half spectrum against the yardsticks:
// FFTW's single-precision two-dimensional complex transform of an N x N
// array (interleaved from float 1 of its block, as the earlier complex mesh
// lay, FFTW_ESTIMATE, one thread: aligned at float 0, FFTW_ESTIMATE picks
// vector codelets for the stride-2 split arrays that take five times
// longer) and FFTW's complex-to-real
// transform of the half spectrum in place (the same layout as the mesh),
// timed in the same process. For each size N on the command line it prints
// the medians of a few runs:
//   N=<n> fftw=<s> fftw_c2r=<s> own=<s> ratio=<own/fftw> [own_threads=<s> threads=<t>]
// own is one thread; own_threads (when a thread count is given with -t) is
// the same transform shared over that many threads in its fixed blocks.
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "synthesis/field_fft.h"
#include "synthesis/mesh.h"

namespace {

void fill(float* v, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        v[k] = static_cast<float>(k % 1013) * (k % 2 != 0 ? -1e-3f : 1e-3f);
}

void fill(field_mesh& mesh, int n) {
    fill(mesh.block(), static_cast<std::size_t>(n) * mesh.row_floats());
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    int repeats = 5;
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "-t") == 0 && a + 1 < argc) {
            threads = std::atoi(argv[++a]);
        } else if (std::strcmp(argv[a], "-r") == 0 && a + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++a]));
        } else {
            sizes.push_back(std::atoi(argv[a]));
        }
    }
    if (sizes.empty()) {
        std::fputs("usage: transform_bench [-t threads] [-r repeats] N...\n", stderr);
        return 1;
    }
    for (const int n : sizes) {
        field_mesh mesh;
        if (n < 1 || !mesh.allocate(n)) {
            std::fputs("transform_bench: cannot allocate the mesh\n", stderr);
            return 1;
        }
        double fftw = 0.0;
        {
            const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
            large_floats complex(2 * count + 2);
            if (!complex.data()) {
                std::fputs("transform_bench: cannot allocate the complex array\n", stderr);
                return 1;
            }
            fill(complex.data(), 2 * count + 2);
            fftwf_iodim dims[2] = {{n, 2 * n, 2 * n}, {n, 2, 2}};
            fftwf_plan plan = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, complex.data() + 1,
                                                        complex.data() + 2, complex.data() + 1,
                                                        complex.data() + 2, FFTW_ESTIMATE);
            if (!plan) {
                std::fputs("transform_bench: FFTW made no plan\n", stderr);
                return 1;
            }
            fftw = median_time(repeats, [&] { fftwf_execute(plan); });
            fftwf_destroy_plan(plan);
        }
        fill(mesh, n);
        fftwf_plan c2r = fftwf_plan_dft_c2r_2d(n, n, reinterpret_cast<fftwf_complex*>(mesh.block()),
                                               mesh.block(), FFTW_ESTIMATE);
        if (!c2r) {
            std::fputs("transform_bench: FFTW made no plan\n", stderr);
            return 1;
        }
        const double fftw_c2r = median_time(repeats, [&] { fftwf_execute(c2r); });
        fftwf_destroy_plan(c2r);

        // The values change with every repeat; only the time is wanted.
        const field_fft own(n);
        fill(mesh, n);
        const double one = median_time(repeats, [&] {
            own.run(mesh.block(), 1, [](std::size_t count, auto&& body) {
                for (std::size_t b = 0; b < count; ++b) body(b, 0);
            });
        });
        std::printf("N=%d fftw=%.4f fftw_c2r=%.4f own=%.4f ratio=%.3f", n, fftw, fftw_c2r, one,
                    one / fftw);
        if (threads > 1) {
            fill(mesh, n);
            const double shared = median_time(repeats, [&] {
                own.run(mesh.block(), static_cast<std::size_t>(threads),
                        [threads](std::size_t count, auto&& body) {
                            std::atomic<std::size_t> next{0};
                            std::vector<std::jthread> team;
                            for (int t = 1; t < threads; ++t)
                                team.emplace_back([&, t] {
                                    for (std::size_t b = next++; b < count; b = next++)
                                        body(b, static_cast<std::size_t>(t));
                                });
                            for (std::size_t b = next++; b < count; b = next++) body(b, 0);
                        });
            });
            std::printf(" own_threads=%.4f threads=%d", shared, threads);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
