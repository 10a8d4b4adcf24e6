// The erosion step's passes over lines spread over the processes, timed
// pass by pass: run under mpirun with P processes on an N x N field of
// fractal value noise that each process makes for its own lines (so no
// process ever holds the whole field), steps of the default settings with
// the depressions left as they are (the passes run on any flow forest).
// Prints, per pass, the seconds summed over the steps (wall clock, and the
// largest processor time of any one process: on a loaded machine the wall
// clock mostly measures the waiting for a core, and the processor time
// includes Open MPI's polling while a process waits for the others), the
// rounds of edge lines the walks took, and the largest peak resident memory
// of any process. With -whole (P = 1 only) the whole-field passes of
// the one-thread stage are timed instead, for comparison. With -stage the
// distributed stage itself (erode_lines, its own arrays, depressions left
// as they are) runs the steps once, untimed pass by pass: its peak is the
// stage's, not the bench's arrays'.
//
//   mpirun -np P erosion_lines_bench [-n N] [-steps S] [-wrapoff] [-whole | -stage]
#include <mpi.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/pool.h"
#include "distributed/erosion.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/erosion_passes.h"

using namespace hevrit;

namespace {

// Periodic value noise of 9 octaves, amplitude falling as 2^(-0.85 o): a
// rough fractal relief with pits, ridges and long valleys, the same sample
// whatever process makes it.
float lattice(std::uint32_t x, std::uint32_t y, std::uint32_t o) {
    std::uint32_t h = x * 73856093u ^ y * 19349663u ^ o * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}
float relief(int n, int x, int y) {
    double sum = 0.0, amplitude = 1.0;
    for (std::uint32_t o = 0; o < 9; ++o) {
        const auto cells = std::uint32_t{4} << o;
        const double u = static_cast<double>(x) * cells / n, v = static_cast<double>(y) * cells / n;
        const auto i = static_cast<std::uint32_t>(u), j = static_cast<std::uint32_t>(v);
        const double fu = u - i, fv = v - j;
        auto at = [&](std::uint32_t a, std::uint32_t b) {
            return static_cast<double>(lattice(a % cells, b % cells, o));
        };
        const double top = at(i, j) * (1 - fu) + at(i + 1, j) * fu;
        const double bottom = at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu;
        sum += amplitude * (top * (1 - fv) + bottom * fv);
        amplitude *= std::pow(2.0, -0.85);
    }
    return static_cast<float>(sum);
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

const char* const pass_names[] = {"creep (3 substeps)", "receivers",       "area",   "solve",
                                  "sediment passage",   "nearest channel", "floors", "border"};
constexpr int passes = 8;

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int n = 2048, steps = 2;
    bool wrap = true, whole = false, stage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc) n = std::atoi(argv[++i]);
        if (a == "-steps" && i + 1 < argc) steps = std::atoi(argv[++i]);
        if (a == "-wrapoff") wrap = false;
        if (a == "-whole") whole = true;
        if (a == "-stage") stage = true;
    }
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t first = static_cast<std::int64_t>(n) * rank / ranks;
    const std::int64_t count = static_cast<std::int64_t>(n) * (rank + 1) / ranks - first;
    const line_layout l = gather_layout(n, wrap, first, count);
    if (stage) {
        line_field<float> heights(n);
        for (std::int64_t t = 0; t < count; ++t)
            for (int y = 0; y < n; ++y)
                heights.line(first + t)[y] = relief(n, static_cast<int>(first + t), y);
        erosion_settings s;
        s.steps = steps;
        const depression_cut leave = [](const line_layout&, const line_field<float>&,
                                        const drainage::outlets&, const line_field<std::uint32_t>&,
                                        bool) { return true; };
        MPI_Barrier(MPI_COMM_WORLD);
        const double t0 = MPI_Wtime();
        const double c0 = cpu_seconds();
        erode_lines(l, heights, s, leave, nullptr);
        double busy = cpu_seconds() - c0, most_busy = 0.0;
        MPI_Barrier(MPI_COMM_WORLD);
        const double wall = MPI_Wtime() - t0;
        double peak = peak_mib(), largest = 0.0;
        MPI_Reduce(&peak, &largest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        MPI_Reduce(&busy, &most_busy, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        if (rank == 0)
            std::printf(
                "N = %d, %s, %d steps, P = %d, the stage: %.3f s wall %.3f s cpu   "
                "peak %.1f MiB per process\n",
                n, wrap ? "wrapped" : "-wrapoff", steps, ranks, wall, most_busy, largest);
        MPI_Finalize();
        return 0;
    }
    line_field<float> h(n), area(n), sediment(n), scratch(n);
    line_field<std::uint32_t> receiver(n), nearest(n);
    for (std::int64_t t = 0; t < count; ++t) {
        const std::int64_t x = first + t;
        for (int y = 0; y < n; ++y) h.line(x)[y] = relief(n, static_cast<int>(x), y);
    }
    erosion_settings s;
    const height_range range = range_of_lines(l, h);
    const drainage::outlets out{wrap, n, range.lo};
    const erosion::run_constants c =
        erosion::run_constants_of(n, wrap, s, range.lo, range.hi, out.base);
    std::vector<float> whole_scratch(whole ? l.own_samples() : 0);
    double spent[passes] = {};
    double busy[passes] = {};
    int rounds[passes] = {};
    auto timed = [&](int pass, auto&& body) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double t0 = MPI_Wtime();
        const double c0 = cpu_seconds();
        body();
        busy[pass] += cpu_seconds() - c0;
        MPI_Barrier(MPI_COMM_WORLD);
        spent[pass] += MPI_Wtime() - t0;
    };
    worker_pool one(1);
    const drainage::grid g{h.data(), 1, n, wrap};
    if (whole && ranks != 1) {
        if (rank == 0) std::fprintf(stderr, "-whole runs on one process\n");
        MPI_Finalize();
        return 2;
    }
    for (int step = 0; step < steps; ++step) {
        if (whole) {
            timed(0, [&] {
                for (int sub = 0; sub < s.substeps; ++sub)
                    erosion::diffuse(g, out, s.diffusion, c.critical, whole_scratch.data(), one);
            });
            timed(1, [&] { drainage::steepest_receivers(g, out, receiver.data(), one); });
            timed(2,
                  [&] { drainage::drainage_area(n, wrap, receiver.data(), area.data(), 1, one); });
            timed(3, [&] {
                std::vector<std::uint32_t> order(un * un);
                const std::size_t ordered =
                    drainage::upstream_order(n, wrap, receiver.data(), order.data());
                for (std::size_t i = 0; i < ordered; ++i)
                    erosion::solve(g, receiver.data(), area.data(), sediment.data(), c.cut,
                                   order[i]);
            });
            timed(5, [&] {
                erosion::nearest_channel(g, area.data(), c.floor.threshold, nearest.data(), one);
            });
            timed(6,
                  [&] { erosion::wear_floors(g, out, area.data(), nearest.data(), c.floor, one); });
            timed(7, [&] { erosion::sink_border(g, range.lo, one); });
            continue;
        }
        timed(0, [&] {
            for (int sub = 0; sub < s.substeps; ++sub)
                diffuse_distributed(l, h, out, s.diffusion, c.critical, scratch);
        });
        timed(1, [&] { receivers_distributed(l, h, out, receiver); });
        timed(2, [&] { rounds[2] += area_distributed(l, receiver, area); });
        timed(3, [&] { rounds[3] += solve_distributed(l, h, receiver, area, sediment, c.cut); });
        timed(4, [&] { rounds[4] += pass_sediment_distributed(l, receiver, area, sediment); });
        timed(5, [&] { nearest_distributed(l, h, area, c.floor.threshold, nearest); });
        timed(6, [&] { wear_floors_distributed(l, h, out, area, nearest, c.floor); });
        timed(7, [&] { sink_border_distributed(l, h, range.lo); });
    }
    double peak = peak_mib(), largest = 0.0;
    MPI_Reduce(&peak, &largest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    double most_busy[passes] = {};
    MPI_Reduce(busy, most_busy, passes, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    if (rank == 0) {
        double total = 0.0, total_busy = 0.0;
        std::printf("N = %d, %s, %d steps, %s\n", n, wrap ? "wrapped" : "-wrapoff", steps,
                    whole ? "whole field, one thread" : ("P = " + std::to_string(ranks)).c_str());
        for (int p = 0; p < passes; ++p) {
            if (whole && p == 4) continue;
            std::printf("  %-20s %8.3f s wall %8.3f s cpu", pass_names[p], spent[p], most_busy[p]);
            if (rounds[p] > 0) std::printf("  %5d rounds", rounds[p]);
            std::printf("\n");
            total += spent[p];
            total_busy += most_busy[p];
        }
        std::printf("  %-20s %8.3f s wall %8.3f s cpu   peak %.1f MiB per process\n", "all", total,
                    total_busy, largest);
    }
    MPI_Finalize();
    return 0;
}
