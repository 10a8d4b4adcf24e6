// The project's transform against the yardstick: FFTW's single-precision
// two-dimensional complex transform of the mesh as laid out (float 1, stride
// 2, FFTW_ESTIMATE, one thread), timed in the same process on the same
// values. For each size N on the command line it prints the medians of a
// few runs:
//   N=<n> fftw=<s> own=<s> ratio=<own/fftw> [own_threads=<s> threads=<t>]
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

void fill(complex_mesh& mesh, int n) {
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < count; ++k) {
        mesh.re(k) = static_cast<float>(k % 1013) * 1e-3f;
        mesh.im(k) = static_cast<float>(k % 991) * -1e-3f;
    }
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
        complex_mesh mesh;
        if (n < 1 || !mesh.allocate(n)) {
            std::fputs("transform_bench: cannot allocate the mesh\n", stderr);
            return 1;
        }
        fill(mesh, n);
        fftwf_iodim dims[2] = {{n, 2 * n, 2 * n}, {n, 2, 2}};
        fftwf_plan plan =
            fftwf_plan_guru_split_dft(2, dims, 0, nullptr, mesh.block() + 1, mesh.block() + 2,
                                      mesh.block() + 1, mesh.block() + 2, FFTW_ESTIMATE);
        if (!plan) {
            std::fputs("transform_bench: FFTW made no plan\n", stderr);
            return 1;
        }
        const double fftw = median_time(repeats, [&] { fftwf_execute(plan); });
        fftwf_destroy_plan(plan);

        // The values grow with every repeat; only the time is wanted.
        fill(mesh, n);
        const field_fft own(n);
        const double one = median_time(repeats, [&] {
            own.run(mesh.samples(), 1, [](std::size_t count, auto&& body) {
                for (std::size_t b = 0; b < count; ++b) body(b, 0);
            });
        });
        std::printf("N=%d fftw=%.4f own=%.4f ratio=%.3f", n, fftw, one, one / fftw);
        if (threads > 1) {
            fill(mesh, n);
            const double shared = median_time(repeats, [&] {
                own.run(mesh.samples(), static_cast<std::size_t>(threads),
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
