// The erosion step's passes over lines and samples, one at a time, on a
// heightfield file (best an eroded one, whose channels and slopes are the
// ones the passes meet in a run): the creep's substep, the receivers, the
// nearest channel, the valley floors and the sinking border, each the
// median of a few runs, on the pool's threads.
//
//   erosion_passes_bench [-threads <n>] [-wrapoff] [-repeats <r>] [-cpu] file
//
// The field is read as hevrit's -from reads it and rescaled to -1..1, as
// the generation sequence erodes it; the drained area the nearest channel
// and the floors work from comes from the receivers on the field as read.
// Every pass starts from the same heights. With -cpu the times are the
// process's processor seconds (all threads) instead of wall seconds: on one
// thread of a loaded machine the steadier figure, as it leaves out the
// time the process waited for a core. Prints one line:
//   N=<n> threads=<t> creep=<s> receivers=<s> nearest=<s> floors=<s> border=<s>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/pool.h"
#include "input/read_field.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/erosion_passes.h"

int main(int argc, char** argv) {
    int threads = 1;
    int repeats = 5;
    bool wrap = true;
    bool cpu = false;
    std::string name;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-threads") && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "-repeats") && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "-wrapoff"))
            wrap = false;
        else if (!std::strcmp(argv[i], "-cpu"))
            cpu = true;
        else
            name = argv[i];
    }
    if (name.empty()) {
        std::fputs(
            "usage: erosion_passes_bench [-threads <n>] [-wrapoff] [-repeats <r>] [-cpu] file\n",
            stderr);
        return 1;
    }
    read_field_result r = read_field(name, drainage::max_side);
    if (!r.ok) {
        std::fputs(r.message.c_str(), stderr);
        return 1;
    }
    const int n = r.side;
    std::vector<float> start = std::move(r.heights);
    const auto [lo_it, hi_it] = std::minmax_element(start.begin(), start.end());
    const float lo = *lo_it;
    const float hi = *hi_it;
    for (float& v : start)
        v = hi > lo ? static_cast<float>(2.0 * (static_cast<double>(v) - lo) / (hi - lo) - 1.0)
                    : 0.0f;

    worker_pool pool(threads);
    std::vector<float> h(start);
    const drainage::grid g{h.data(), 1, n, wrap};
    const drainage::outlets out = drainage::outlets::of(g);
    const erosion::run_constants c = erosion::run_constants_of(n, wrap, {}, -1.0f, 1.0f, out.base);
    const erosion_settings defaults;
    const std::size_t count = g.count();
    std::vector<std::uint32_t> receiver(count), order(count), nearest(count);
    std::vector<float> area(count), scratch(count);
    drainage::steepest_receivers(g, out, receiver.data(), pool, erosion::receiver_weight);
    drainage::drainage_area(n, wrap, receiver.data(), area.data(), 1, pool);

    auto fresh = [&] { std::copy(start.begin(), start.end(), h.begin()); };
    auto now = [cpu] {
        timespec t;
        clock_gettime(cpu ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    // The median over the repeats of one pass, each from fresh heights (the
    // refill not timed).
    auto timed = [&](auto&& pass) {
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            fresh();
            const double t0 = now();
            pass();
            times.push_back(now() - t0);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double creep = timed(
        [&] { erosion::diffuse(g, out, defaults.diffusion, c.critical, scratch.data(), pool); });
    const double receivers = timed([&] {
        drainage::steepest_receivers(g, out, order.data(), pool, erosion::receiver_weight);
    });
    const double near = timed(
        [&] { erosion::nearest_channel(g, area.data(), c.floor.threshold, nearest.data(), pool); });
    const double floors =
        timed([&] { erosion::wear_floors(g, out, area.data(), nearest.data(), c.floor, pool); });
    const double border = timed([&] { erosion::sink_border(g, -1.0f, pool); });
    std::printf("N=%d threads=%d creep=%.4f receivers=%.4f nearest=%.4f floors=%.4f border=%.4f\n",
                n, threads, creep, receivers, near, floors, border);
    return 0;
}
