// The slab store: the field store of the distributed program, over which
// it runs hevrit's own generation sequence. Each pass works on the lines a
// process holds; the spans of the rescales and the peak are agreed on by
// all processes; the synthesis and the craters are the slab's own stages.
#include "synthesis/sequence.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "distributed/erosion_stage.h"
#include "distributed/shutdown.h"
#include "distributed/stages.h"
#include "random/random_stream.h"
#include "synthesis/field_store.h"

namespace hevrit {

// One clock for all: rank 0 reads it and the others take its seed.
result<int> job_clock_seed() {
    int seed_state[2] = {0, 1};  // the seed, and whether there is one
    if (run_rank() == 0) {
        result<int> clock = seed_from_clock();
        if (clock)
            seed_state[0] = *clock;
        else
            seed_state[1] = 0;
    }
    MPI_Bcast(seed_state, 2, MPI_INT, 0, MPI_COMM_WORLD);
    if (!seed_state[1]) return error(stream::out, "The clock gave no seed the stream can take.\n");
    return seed_state[0];
}

namespace {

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

class slab_store final : public field_store {
   public:
    explicit slab_store(slab& s) : s_(s) {}

    result<int> clock_seed() override { return job_clock_seed(); }

    // From here on a process may fail alone.
    void seeded() override { leave_lockstep(); }

    status synthesise(const settings& s, random_stream& rng, progress_sink& progress) override {
        return synthesise_distributed(s_, s, rng, progress);
    }

    // The file's lines are in the slab already: read before the echo, as
    // hevrit reads its file (read_start_distributed).
    status take_start(const settings&, const start_field& start, progress_sink& progress) override {
        assert(s_.n == start.side && s_.data != nullptr);
        progress.note(mesh_allocation_note(start.side));
        return {};
    }

    field_span map(const sample_map& op) override {
        const std::size_t count = s_.field_samples();
        for (std::size_t r = 0; r < count; r += sample_map::run) {
            const std::size_t r_end = std::min(count, r + sample_map::run);
            op.apply(s_.data + r, r_end - r);
        }
        return span();
    }

    field_span span() override {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        int finite = 1;
        peak_at best{-std::numeric_limits<float>::infinity(), s_.n, s_.n};
        for (std::ptrdiff_t y = s_.y0; y < s_.y0 + s_.ny; ++y)
            for (int x = 0; x < s_.n; ++x) {
                const float v = s_.field_at(x, y)[0];
                if (!std::isfinite(v)) finite = 0;
                if (v < lo) lo = v;
                if (v > hi) hi = v;
                const peak_at here{v, x, static_cast<int>(y)};
                if (beats(here, best)) best = here;
            }
        field_span r;
        MPI_Allreduce(&lo, &r.lo, 1, MPI_FLOAT, MPI_MIN, MPI_COMM_WORLD);
        MPI_Allreduce(&hi, &r.hi, 1, MPI_FLOAT, MPI_MAX, MPI_COMM_WORLD);
        int all_finite = 0;
        MPI_Allreduce(&finite, &all_finite, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        r.finite = all_finite != 0;
        std::vector<peak_at> all(static_cast<std::size_t>(s_.ranks));
        MPI_Allgather(&best, sizeof best, MPI_BYTE, all.data(), sizeof best, MPI_BYTE,
                      MPI_COMM_WORLD);
        peak_at top = all[0];
        for (const peak_at& p : all)
            if (beats(p, top)) top = p;
        r.hi_at = static_cast<std::size_t>(top.x) * static_cast<std::size_t>(s_.n) +
                  static_cast<std::size_t>(top.y);
        return r;
    }

    // What the stage changed, when asked for, by the slab's lines (not the
    // mesh's order): the masks of a distributed run read it as they read
    // the slab.
    void erode(const settings& s, progress_sink& progress) override {
        erode_distributed(s_, s, progress, erosion_change_wanted(s) ? &change_ : nullptr);
    }
    std::vector<float> take_erosion_change() override { return std::move(change_); }

    void add_craters(const settings& s, int count, random_stream& rng,
                     progress_sink& progress) override {
        add_craters_distributed(s_, count, s.wrap, s.crater_depth, s.crater_size, rng, progress);
    }

    void add_world_craters(const settings& s, const std::vector<world_crater>& craters,
                           progress_sink& progress) override {
        add_world_craters_distributed(s_, craters, s.wrap, progress);
    }

   private:
    slab& s_;
    std::vector<float> change_;
};

}  // namespace

result<generated> generate_distributed(slab& s, const settings& st, progress_sink& progress,
                                       const start_field* start) {
    slab_store store(s);
    return generate(st, store, progress, start);
}

}  // namespace hevrit
