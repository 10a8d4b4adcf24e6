// Cost of the crater stage and of one spectral filter at a large mesh,
// against the synthesis (band fill and transform) of the same mesh, each
// stage timed alone on the field a default run gives it.
//
// Usage: craters_bench [N [repetitions [threads]]]   (default 4096 5, one
// thread per core)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "random/random_stream.h"
#include "synthesis/craters.h"
#include "synthesis/filters.h"
#include "synthesis/mesh.h"
#include "synthesis/shaping.h"
#include "synthesis/spectrum.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point t0) {
    return std::chrono::duration<double>(bench_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
    if (n < 1 || reps < 1) {
        std::fprintf(stderr, "usage: craters_bench [N [repetitions [threads]]]\n");
        return 1;
    }
    const int count = static_cast<int>(std::pow(n / 256.0, 0.7) * 700.0);

    const settings s = bench_settings(n);
    worker_pool pool(threads);
    silent_sink quiet;

    std::vector<double> synth_s, crater_s, filter_s;
    for (int r = 0; r < reps; ++r) {
        field_mesh m;
        random_stream rng = *random_stream::from_seed(1000 + r);
        synth_s.push_back(timed_quietly([&] { (void)synthesise(s, m, rng, pool, quiet); }));
        const field_span sp = span_of(m, n, pool);
        map_field(m, n, pool, rescale_map(sp.lo, sp.hi, -1.0f, 1.0f));
        crater_s.push_back(timed_quietly([&] {
            add_craters({m.heights(), 1, n}, count, true, 1.0, 1.0, rng, pool, quiet);
        }));
        // The filters' cost does not depend on the values they scale.
        filter_s.push_back(
            timed_quietly([&] { (void)filter_spectrum(m, n, 0.1, 2.0, filter_low_pass, quiet); }));
    }

    const double c = median(crater_s);
    const double f = median(filter_s);
    const double t = median(synth_s);
    std::printf("N = %d, %d craters (default settings, wrap on), %d threads, median of %d runs\n",
                n, count, pool.size(), reps);
    std::printf("  add_craters      %9.2f ms  (%.1f%% of the synthesis)\n", c * 1e3, 100.0 * c / t);
    std::printf("  filter_spectrum  %9.2f ms  (%.1f%% of the synthesis)\n", f * 1e3, 100.0 * f / t);
    std::printf("  synthesis        %9.2f ms  (one band, filled and transformed)\n", t * 1e3);
    return 0;
}
