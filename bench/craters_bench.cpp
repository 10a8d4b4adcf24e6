// Cost of the crater stage and of one spectral filter at a large mesh,
// against an in-place single-precision FFT of the same mesh, the floor of
// the synthesis they run beside.
//
// Usage: craters_bench [N [repetitions]]   (default 4096 5)
#include <fcntl.h>
#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "random/ranmar.h"
#include "synthesis/craters.h"
#include "synthesis/filters.h"
#include "synthesis/mesh.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point t0) {
    return std::chrono::duration<double>(bench_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A [-1, 1] field of independent draws: the craters' cost does not depend on
// the relief, only on the draws that place and size them.
void fill_field(complex_mesh& m, int n) {
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < count; ++k) {
        m.re(k) = static_cast<float>(2.0 * static_cast<double>(ran1()) - 1.0);
        m.im(k) = 0.0f;
    }
}

// Runs fn with standard output sent to /dev/null, so that progress text
// costs what it costs on a console-less run.
template <class Fn>
double timed_quietly(Fn fn) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    const bench_clock::time_point t0 = bench_clock::now();
    fn();
    std::fflush(stdout);
    const double s = seconds_since(t0);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (null_fd >= 0) close(null_fd);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    if (n < 1 || reps < 1) {
        std::fprintf(stderr, "usage: craters_bench [N [repetitions]]\n");
        return 1;
    }
    const int count = static_cast<int>(std::pow(n / 256.0, 0.7) * 700.0);

    complex_mesh m;
    if (!m.allocate(n)) {
        std::fprintf(stderr, "cannot allocate a %d x %d mesh\n", n, n);
        return 1;
    }

    std::vector<double> crater_s, filter_s, fft_s;
    for (int r = 0; r < reps; ++r) {
        split_seed(1000 + r);
        fill_field(m, n);
        crater_s.push_back(timed_quietly([&] { add_craters(m, count, n, 1, 1.0, 1.0); }));
        filter_s.push_back(
            timed_quietly([&] { filter_spectrum(m, n, 0.1, 2.0, filter_low_pass); }));

        // The same plan the synthesis makes: n x n interleaved samples from
        // float 1 of the mesh, transformed in place.
        fftwf_complex* data = reinterpret_cast<fftwf_complex*>(m.samples());
        fftwf_plan plan = fftwf_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
        const bench_clock::time_point t0 = bench_clock::now();
        fftwf_execute(plan);
        fft_s.push_back(seconds_since(t0));
        fftwf_destroy_plan(plan);
    }

    const double c = median(crater_s);
    const double f = median(filter_s);
    const double t = median(fft_s);
    std::printf("N = %d, %d craters (default settings, wrap on), median of %d runs\n", n, count,
                reps);
    std::printf("  add_craters      %9.2f ms  (%.1f%% of the FFT)\n", c * 1e3, 100.0 * c / t);
    std::printf("  filter_spectrum  %9.2f ms  (%.1f%% of the FFT)\n", f * 1e3, 100.0 * f / t);
    std::printf("  FFT in place     %9.2f ms\n", t * 1e3);
    return 0;
}
