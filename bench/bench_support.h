// Small helpers the benchmark programs share: a wall clock in seconds and a
// way to keep the program's progress text out of the timings' output.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"

using namespace hevrit;

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// count floats on large pages where the kernel grants them, as the mesh
// asks for its block: a yardstick on 4 KiB pages would pay for address
// translations the mesh does not.
class large_floats {
   public:
    explicit large_floats(std::size_t count) {
        constexpr std::size_t align = std::size_t{2} << 20;
        const std::size_t bytes = (count * sizeof(float) + align - 1) / align * align;
        data_ = static_cast<float*>(std::aligned_alloc(align, bytes));
        if (data_) madvise(data_, bytes, MADV_HUGEPAGE);
    }
    ~large_floats() { std::free(data_); }
    large_floats(const large_floats&) = delete;
    large_floats& operator=(const large_floats&) = delete;
    float* data() const { return data_; }

   private:
    float* data_ = nullptr;
};

// The median wall time of repeats calls of work: a single slow call (another
// process taking the core) does not move it.
template <class Work>
double median_time(int repeats, Work&& work) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Sends standard output to /dev/null while it lives.
struct quiet_stdout {
    int saved;
    quiet_stdout() {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;
};

// The settings of a default run of mesh size n and seed 1.
inline settings bench_settings(int n) {
    settings s;
    s.mesh_size = n;
    s.seed = 1;
    return s;
}

// The field of bench_settings(n), made quietly; what the run found is
// returned for the save.
inline generated make_bench_field(field_mesh& mesh, int n) {
    worker_pool pool(0);
    silent_sink quiet;
    result<generated> g = generate(bench_settings(n), mesh, pool, quiet);
    if (!g) {
        std::fputs(g.err().text().c_str(), stderr);
        std::exit(1);
    }
    return *g;
}
