// The generation sequence over the slabs: the same stages, in the same
// order and with the same console text, as the single-process sequence.
// Each pass works on the lines a process holds; the ranges of the rescales
// and the peak are agreed on by all processes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "distributed/shutdown.h"
#include "distributed/stages.h"
#include "random/random_stream.h"
#include "synthesis/craters.h"
#include "synthesis/shaping.h"

namespace hevrit {

namespace {

void progress(const slab& s, const char* text) {
    if (s.rank != 0) return;
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The range of the real parts over all processes and whether they are all
// finite.
struct field_range {
    float lo = 0.0f;
    float hi = 0.0f;
    bool finite = true;
};

template <class Op>
field_range map_range(slab& s, Op op) {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    int finite = 1;
    const std::size_t count = s.field_samples();
    auto scan = [&](float v) {
        if (!std::isfinite(v)) finite = 0;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    };
    if constexpr (run_op<Op>) {
        for (std::size_t r = 0; r < count; r += Op::map_run) {
            const std::size_t r_end = std::min(count, r + Op::map_run);
            op.map_strided(&s.data[r][0], r_end - r);
            for (std::size_t k = r; k < r_end; ++k) scan(s.data[k][0]);
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            const float v = op(s.data[k][0]);
            s.data[k][0] = v;
            scan(v);
        }
    }
    field_range r;
    MPI_Allreduce(&lo, &r.lo, 1, MPI_FLOAT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&hi, &r.hi, 1, MPI_FLOAT, MPI_MAX, MPI_COMM_WORLD);
    int all_finite = 0;
    MPI_Allreduce(&finite, &all_finite, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    r.finite = all_finite != 0;
    return r;
}

field_range range_of(slab& s) {
    return map_range(s, [](float v) { return v; });
}

// The highest sample over all processes; on ties the smallest x, then the
// smallest y, as the single scan in x-then-y order finds it.
struct peak_at {
    float value;
    int x;
    int y;
};

bool beats(const peak_at& a, const peak_at& b) {
    if (a.value != b.value) return a.value > b.value;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
}

peak_at find_peak_distributed(slab& s) {
    peak_at best{-std::numeric_limits<float>::infinity(), s.n, s.n};
    for (std::ptrdiff_t y = s.y0; y < s.y0 + s.ny; ++y)
        for (int x = 0; x < s.n; ++x) {
            const peak_at here{s.field_at(x, y)[0], x, static_cast<int>(y)};
            if (beats(here, best)) best = here;
        }
    std::vector<peak_at> all(static_cast<std::size_t>(s.ranks));
    MPI_Allgather(&best, sizeof best, MPI_BYTE, all.data(), sizeof best, MPI_BYTE, MPI_COMM_WORLD);
    peak_at top = all[0];
    for (const peak_at& p : all)
        if (beats(p, top)) top = p;
    return top;
}

// Ends the run everywhere with a message every process has agreed on.
[[noreturn]] void fail_all(const slab& s, const char* message) {
    if (s.rank == 0) std::fputs(message, stdout);
    end_run(1);
}

}  // namespace

result<generated> generate_distributed(slab& s, const settings& p) {
    // One clock for all: rank 0 reads it and the others take its seed.
    generated g;
    int seed_state[2] = {p.seed.value_or(0), 1};  // the seed, and whether there is one
    if (!p.seed && run_rank() == 0) {
        result<int> clock = seed_from_clock();
        if (clock)
            seed_state[0] = *clock;
        else
            seed_state[1] = 0;
    }
    MPI_Bcast(seed_state, 2, MPI_INT, 0, MPI_COMM_WORLD);
    if (!seed_state[1]) fail_all(s, "The clock gave no seed the stream can take.\n");
    g.seed = seed_state[0];
    result<random_stream> rng = random_stream::from_seed(g.seed);
    if (!rng) return rng.take_error();
    leave_lockstep();
    if (run_rank() == 0) std::printf("-seed %d\n", g.seed);

    synthesise_distributed(s, p, *rng);

    progress(s, "rescaling");
    progress(s, ".");
    const field_range raw = range_of(s);
    if (!raw.finite)
        fail_all(s,
                 "The spectrum overflows single precision: choose a smaller -dimension or band "
                 "weight.\n");
    const rescale_map first = p.limit
                                  ? rescale_map(raw.lo, raw.hi, static_cast<float>(p.limit->low),
                                                static_cast<float>(p.limit->high))
                                  : rescale_map(raw.lo, raw.hi, 0.0f, 1.0f);
    progress(s, ".");
    field_range shaped;
    if (p.power != 1.0) {
        shaped = map_range(s, shaping_run<rescale_map>{first, exponent_map{p.power}});
    } else {
        shaped = map_range(s, first);
    }
    if (!shaped.finite)
        fail_all(s,
                 "The exponent stage overflows single precision: choose a smaller -limit or "
                 "-power.\n");

    progress(s, ".");
    field_range signed_range = map_range(s, rescale_map(shaped.lo, shaped.hi, -1.0f, 1.0f));

    progress(s, ".");
    if (p.craters) {
        int count = 0;
        if (!crater_count(s.n, p.crater_density, count))
            fail_all(s, "-craters: the crater density gives more craters than can be counted\n");
        if (s.rank == 0) std::printf("adding %d craters...", count);
        add_craters_distributed(s, count, p.wrap, p.crater_depth, p.crater_size, *rng);
        signed_range = range_of(s);
    }

    map_range(s, rescale_map(signed_range.lo, signed_range.hi, 0.0f, 1.0f));
    const peak_at top = find_peak_distributed(s);
    progress(s, "\n");

    g.peak_x = top.x;
    g.peak_y = top.y;
    if (p.peak) {
        g.shift_x = top.x - static_cast<int>(static_cast<double>(p.mesh_size) *
                                             static_cast<double>(p.peak->x));
        g.shift_y = top.y - static_cast<int>(static_cast<double>(p.mesh_size) *
                                             static_cast<double>(p.peak->y));
    }
    return g;
}

}  // namespace hevrit
