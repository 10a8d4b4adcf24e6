// Impact craters stamped into the [-1, 1] field as if one after another,
// with every centre, size and local mean drawn from the run's one random
// stream: the scheduler. The draws are taken in stream order, on a thread
// of their own from four threads on; craters that cannot meet are put into
// the same wave and stamped at the same time (the stamp itself is in
// crater_stamp.cpp, the model in crater_model.cpp).
#include "synthesis/craters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "synthesis/crater_stamp.h"

namespace hevrit {

namespace {

using namespace crater_stamp;

// A crater drawn and waiting for its stamp.
struct pending {
    crater c;
    std::int64_t radius;
    double depth;
    std::size_t first;  // its accepted candidates: candidates[first, first + wanted)
    std::size_t wanted;
    std::uint32_t wave;
    bool measured;  // its means are known already
};

// Craters drawn ahead of their stamp, in stream order, and put into waves.
// Everything a crater reads or writes, its local-mean samples and its stamp,
// lies in the square of side 2R + 1 around its centre. Two craters whose
// squares share no sample commute: whichever comes first, every sample sees
// the same updates in the same order. The mesh is cut into a coarse grid of
// cells, and a crater's wave is one more than the last wave of every cell
// its square touches, so a crater comes after every earlier crater it may
// meet, and the craters of one wave meet none of each other. Stamping the
// waves in order, the craters of a wave in any order and on any thread,
// gives the field of the craters stamped one after another.
struct crater_batch {
    std::vector<pending> craters;
    std::vector<std::size_t> candidates;
    std::uint32_t waves = 0;
};

// Candidates and craters a batch holds at most (8 MiB and 32768 craters):
// beyond either the batch is handed on to be stamped. The first batches
// are smaller, so that stamping starts early.
constexpr std::size_t max_candidates = std::size_t{1} << 20;
constexpr std::size_t first_candidates = std::size_t{1} << 16;
constexpr std::size_t max_craters = std::size_t{1} << 15;

// Draws the craters of the stream into batches. Drawing reads nothing of
// the mesh, so it may run ahead of the stamps, except for a crater too wide
// for a batch, whose means are taken in stream order once every crater
// before it is stamped.
class crater_drawer {
   public:
    explicit crater_drawer(const mesh_view& view)
        : view_(view),
          cells_(std::min<std::int64_t>(view.n, 64)),
          cell_wave_(static_cast<std::size_t>(cells_ * cells_), 0) {}

    // Draws the next crater into b; false when b must be handed on first
    // (b is then as it was, and nothing is drawn). A crater too wide for any
    // batch needs an empty one and the stamps of every crater before it:
    // wait_stamped is called first.
    template <class WaitStamped>
    bool draw(crater_batch& b, double depth_scale, double size_scale, WaitStamped wait_stamped) {
        if (!b.craters.empty() &&
            (b.candidates.size() >= limit_ || b.craters.size() == max_craters))
            return false;
        if (!held_) {
            plan_ = draw_crater(view_.rng, view_.n, depth_scale, size_scale);
            held_ = true;
        }
        const crater_plan& plan = plan_;
        const auto wanted = static_cast<std::size_t>(plan.wanted);
        const bool alone = wanted > max_candidates;
        if (!b.craters.empty() && (alone || b.candidates.size() + wanted > limit_)) return false;
        held_ = false;
        pending p{};
        p.c.cx = plan.cx;
        p.c.cy = plan.cy;
        p.c.inside = plan.cx - plan.radius >= 0 && plan.cx + plan.radius < view_.n &&
                     plan.cy - plan.radius >= 0 && plan.cy + plan.radius < view_.n;
        p.radius = plan.radius;
        p.depth = plan.depth;
        p.first = b.candidates.size();
        p.wanted = wanted;
        if (alone) {
            wait_stamped();
            sample_means(view_, p.c, plan.radius, plan.wanted);
            p.measured = true;
        } else {
            draw_candidates(b, plan);
        }
        if (b.craters.empty()) std::fill(cell_wave_.begin(), cell_wave_.end(), 0u);
        p.wave = assign_wave(plan);
        b.waves = std::max(b.waves, p.wave + 1);
        b.craters.push_back(p);
        return true;
    }

    // Called once a batch is handed on: the next may be larger.
    void handed_on() { limit_ = std::min(2 * limit_, max_candidates); }

   private:
    // The candidates of the local means, drawn as sample_means draws them:
    // both offsets of every candidate, the batches never longer than the
    // acceptances still missing, so that no draw is taken past the last
    // acceptance. The sample index of every accepted one is kept. Whether a
    // candidate is accepted is a coin toss to the processor, so every
    // candidate is stored and only the accepted ones advance the store.
    void draw_candidates(crater_batch& b, const crater_plan& plan) {
        const std::size_t have = b.candidates.size();
        b.candidates.resize(have + static_cast<std::size_t>(plan.wanted));
        std::size_t* out = b.candidates.data() + have;
        const std::int64_t n = view_.n;
        if (!view_.wrap) {
            draw_accepted(view_.rng, plan, n, out, [n](std::int64_t& x, std::int64_t& y) {
                return static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(n) &&
                       static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(n);
            });
        } else if (plan.radius < n) {
            // Within one mesh of the centre: one correction wraps.
            draw_accepted(view_.rng, plan, n, out, [n](std::int64_t& x, std::int64_t& y) {
                x += x < 0 ? n : 0;
                x -= x >= n ? n : 0;
                y += y < 0 ? n : 0;
                y -= y >= n ? n : 0;
                return true;
            });
        } else {
            draw_accepted(view_.rng, plan, n, out, [n](std::int64_t& x, std::int64_t& y) {
                x = wrap_index(x, n);
                y = wrap_index(y, n);
                return true;
            });
        }
    }

    // place maps a candidate's position onto the mesh and says whether it
    // lies there.
    template <class Place>
    static void draw_accepted(random_stream& rng, const crater_plan& plan, std::int64_t n,
                              std::size_t* out, Place place) {
        constexpr std::int64_t max_batch = 256;
        float u[2 * max_batch];
        const std::int64_t radius = plan.radius;
        const double width = static_cast<double>(2 * radius);
        const double rd = static_cast<double>(radius);
        for (std::int64_t accepted = 0; accepted < plan.wanted;) {
            // No candidate of the batch can find the store full: it holds
            // the acceptances still missing, at least one per candidate.
            const std::int64_t batch = std::min(plan.wanted - accepted, max_batch);
            rng.fill(u, static_cast<std::size_t>(2 * batch));
            for (std::int64_t t = 0; t < batch; ++t) {
                // As draw_crater_offset computes them.
                const auto dx =
                    static_cast<std::int64_t>(static_cast<double>(u[2 * t]) * width - rd);
                const auto dy =
                    static_cast<std::int64_t>(static_cast<double>(u[2 * t + 1]) * width - rd);
                std::int64_t x = plan.cx + dx;
                std::int64_t y = plan.cy + dy;
                const bool on_mesh = place(x, y);
                out[accepted] = static_cast<std::size_t>(x * n + y);
                accepted += (dx * dx + dy * dy <= radius * radius) & on_mesh;
            }
        }
    }

    std::uint32_t assign_wave(const crater_plan& plan) {
        const axis_span xs = span_on_axis(view_.n, plan.cx, plan.radius, view_.wrap);
        const axis_span ys = span_on_axis(view_.n, plan.cy, plan.radius, view_.wrap);
        const std::int64_t n = view_.n;
        std::uint32_t last = 0;
        auto each_cell = [&](auto&& visit) {
            for (int a = 0; a < xs.count; ++a) {
                const std::int64_t x0 = xs.first[a] * cells_ / n;
                const std::int64_t x1 = xs.last[a] * cells_ / n;
                for (int b = 0; b < ys.count; ++b) {
                    const std::int64_t y0 = ys.first[b] * cells_ / n;
                    const std::int64_t y1 = ys.last[b] * cells_ / n;
                    for (std::int64_t x = x0; x <= x1; ++x)
                        for (std::int64_t y = y0; y <= y1; ++y)
                            visit(cell_wave_[static_cast<std::size_t>(x * cells_ + y)]);
                }
            }
        };
        each_cell([&](std::uint32_t w) { last = std::max(last, w); });
        each_cell([&](std::uint32_t& w) { w = last + 1; });
        return last;
    }

    const mesh_view& view_;
    std::int64_t cells_;                    // cells per side of the grid
    std::vector<std::uint32_t> cell_wave_;  // the last wave that touched each cell
    std::size_t limit_ = first_candidates;
    crater_plan plan_{};  // drawn, not yet placed in a batch
    bool held_ = false;
};

// Stamps the batches, wave by wave, on at most threads threads of the pool.
class crater_stamper {
   public:
    // meter counts the craters stamped, a wave at a time.
    crater_stamper(const mesh_view& view, worker_pool& pool, int threads, const stage_meter& meter)
        : view_(view), pool_(pool), threads_(threads), meter_(meter) {}

    void stamp(crater_batch& b);

   private:
    void measure(const crater_batch& b, pending& p) const {
        if (p.measured) return;
        double sum_cur = 0.0;
        double sum_base = 0.0;
        const std::size_t* k = b.candidates.data() + p.first;
        for (std::size_t t = 0; t < p.wanted; ++t) {
            sum_cur += static_cast<double>(view_.field[k[t]]);
            sum_base += static_cast<double>(view_.base[k[t]]);
        }
        p.c.mean_cur = sum_cur / static_cast<double>(p.wanted);
        p.c.mean_base = sum_base / static_cast<double>(p.wanted);
    }

    void stamp_wave(crater_batch& b, const std::uint32_t* members, std::size_t count);

    const mesh_view& view_;
    worker_pool& pool_;
    int threads_;
    stage_meter meter_;
};

void crater_stamper::stamp(crater_batch& b) {
    if (b.craters.empty()) return;
    // The craters of each wave, in stream order within it.
    std::vector<std::size_t> starts(static_cast<std::size_t>(b.waves) + 1, 0);
    for (const pending& p : b.craters) ++starts[p.wave + 1];
    for (std::size_t w = 1; w < starts.size(); ++w) starts[w] += starts[w - 1];
    std::vector<std::uint32_t> order(b.craters.size());
    {
        std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < b.craters.size(); ++i)
            order[fill[b.craters[i].wave]++] = static_cast<std::uint32_t>(i);
    }
    for (std::uint32_t w = 0; w < b.waves; ++w) {
        stamp_wave(b, order.data() + starts[w], starts[w + 1] - starts[w]);
        meter_.add(starts[w + 1] - starts[w]);
    }
    b.craters.clear();
    b.candidates.clear();
    b.waves = 0;
}

void crater_stamper::stamp_wave(crater_batch& b, const std::uint32_t* members, std::size_t count) {
    // Samples a wave must reach before it is worth waking the pool for.
    constexpr std::int64_t shared_work = std::int64_t{1} << 15;
    std::vector<pending>& craters = b.craters;
    std::int64_t work = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = craters[members[i]].radius;
        work += (2 * r + 1) * (2 * r + 1);
    }
    if (threads_ <= 1 || work < shared_work) {
        for (std::size_t i = 0; i < count; ++i) {
            pending& p = craters[members[i]];
            measure(b, p);
            stamp_whole(view_, p.c, p.radius, p.depth);
        }
        return;
    }
    // The wide craters first, so that their tiles can start early.
    std::vector<std::uint32_t> by_size(members, members + count);
    std::stable_sort(by_size.begin(), by_size.end(), [&](std::uint32_t x, std::uint32_t y) {
        return craters[x].radius > craters[y].radius;
    });
    auto split = [&](const pending& p) {
        return p.radius >= parallel_radius && !overlaps_itself(view_, p.radius);
    };
    // Tiles hold at most band_rows^2 pairs each: small pieces, which the
    // pool shares out evenly.
    struct tile_task {
        std::uint32_t crater;
        std::uint32_t slot;  // the crater's place in by_size
        std::int64_t j0;
        std::int64_t k0;
    };
    std::vector<tile_task> tiles;
    for (std::size_t slot = 0; slot < count; ++slot) {
        const std::uint32_t i = by_size[slot];
        const pending& p = craters[i];
        if (!split(p)) continue;
        for (std::size_t t = 0, nb = band_count(p.radius); t < nb; ++t)
            band_tiles(p.radius, t, [&](std::int64_t j0, std::int64_t k0) {
                tiles.push_back({i, static_cast<std::uint32_t>(slot), j0, k0});
            });
    }
    // One round: first every crater's means (and the whole stamp of a small
    // one), then the tiles. Tasks are taken in order, so a tile's crater is
    // being measured or done when the tile is taken; the tile waits for the
    // means.
    std::unique_ptr<std::atomic<bool>[]> measured(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i) measured[i].store(false, std::memory_order_relaxed);
    // Neighbouring tiles share the cache lines along their edges, so they
    // are taken in a scattered order: tile (t * stride) mod T as task t, for
    // a stride prime to T, keeps them apart in time.
    const std::size_t count_tiles = tiles.size();
    std::size_t stride = 1;
    if (count_tiles > 64) {
        stride = 40503 % count_tiles;
        while (std::gcd(stride, count_tiles) != 1) ++stride;
    }
    pool_.for_each_block(
        count + count_tiles,
        [&](std::size_t t) {
            if (t < count) {
                pending& p = craters[by_size[t]];
                measure(b, p);
                if (split(p)) {
                    stamp_centre(view_, p.c, p.depth);
                } else {
                    stamp_whole(view_, p.c, p.radius, p.depth);
                }
                measured[t].store(true, std::memory_order_release);
                return;
            }
            const tile_task& tile = tiles[((t - count) * stride) % count_tiles];
            while (!measured[tile.slot].load(std::memory_order_acquire)) std::this_thread::yield();
            const pending& p = craters[tile.crater];
            stamp_tile(view_, p.c, p.radius, p.depth, tile.j0, tile.k0);
        },
        threads_);
}

// Two batches in turn between the thread that draws and the one that
// stamps: one is filled while the other is stamped, and batches are
// stamped in the order they were drawn.
class batch_relay {
   public:
    // The batch to fill next, once it is empty; null once the stamping has
    // given up.
    crater_batch* to_fill() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !full_[filled_ % 2] || abandoned_; });
        return abandoned_ ? nullptr : &batches_[filled_ % 2];
    }
    void hand_on() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            full_[filled_ % 2] = true;
            ++filled_;
        }
        changed_.notify_all();
    }
    // Every batch handed on is stamped, or the stamping has given up.
    void wait_stamped() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stamped_ == filled_ || abandoned_; });
    }
    // The stamping has failed (memory that ran out): the drawing stops at
    // its next batch.
    void abandon() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }
    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            finished_ = true;
        }
        changed_.notify_all();
    }
    // The next batch to stamp, or null once drawing has finished and every
    // batch is stamped.
    crater_batch* to_stamp() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return full_[stamped_ % 2] || finished_; });
        if (!full_[stamped_ % 2]) return nullptr;
        return &batches_[stamped_ % 2];
    }
    void stamped() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            full_[stamped_ % 2] = false;
            ++stamped_;
        }
        changed_.notify_all();
    }

    crater_batch batches_[2];

   private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool full_[2] = {false, false};
    std::uint64_t filled_ = 0;
    std::uint64_t stamped_ = 0;
    bool finished_ = false;
    bool abandoned_ = false;
};

// A dot after every thousand craters; the text waiting before the first
// crater is pushed out with it.
void report_progress(progress_sink& progress, int done) {
    progress.now(done % 1000 == 0 ? "." : "");
}

// Draws and stamps on the calling thread, a batch at a time.
void craters_in_turn(const mesh_view& view, worker_pool& pool, int threads, int count,
                     double depth_scale, double size_scale, progress_sink& progress,
                     const stage_meter& meter) {
    crater_drawer drawer(view);
    crater_stamper stamper(view, pool, threads, meter);
    crater_batch b;
    for (int made = 0; made < count;) {
        if (!drawer.draw(b, depth_scale, size_scale, [] {})) {
            stamper.stamp(b);
            drawer.handed_on();
            continue;
        }
        report_progress(progress, ++made);
    }
    stamper.stamp(b);
}

}  // namespace

void add_craters(const height_view& field, int count, bool wrap, double depth_scale,
                 double size_scale, random_stream& rng, worker_pool& pool,
                 progress_sink& progress) {
    // From four threads on, one of them draws while the others stamp: the
    // draws take about a sixth of the stage's work on one thread, and
    // taking them alongside beats taking them first.
    const int workers = count > 0 ? pool.size() : 1;
    const bool draw_alongside = workers >= 4;
    const int stampers = draw_alongside ? workers - 1 : workers;

    // A copy of the field as it was before the first crater: every crater of
    // the call blends towards that base relief.
    const int n = field.n;
    const std::size_t samples = field.count();
    std::vector<float> base(samples);
    constexpr std::size_t copy_block = std::size_t{1} << 16;
    pool.for_each_block(
        block_count(samples, copy_block),
        [&](std::size_t b) {
            const std::size_t to = std::min(samples, (b + 1) * copy_block);
            for (std::size_t k = b * copy_block; k < to; ++k) base[k] = field[k];
        },
        stampers);

    const mesh_view view{field, base.data(), n, wrap, rng};
    const stage_progress stage(progress, progress_stage::craters,
                               count > 0 ? static_cast<std::uint64_t>(count) : 0);
    if (!draw_alongside) {
        craters_in_turn(view, pool, stampers, count, depth_scale, size_scale, progress,
                        stage.meter());
        return;
    }
    // One thread draws, in stream order, and prints the progress; the pool
    // stamps what it has drawn meanwhile. Everything the drawing thread
    // stores into is allocated here, before it starts.
    batch_relay relay;
    for (crater_batch& b : relay.batches_) {
        b.candidates.reserve(max_candidates);
        b.craters.reserve(max_craters);
    }
    crater_drawer drawer(view);
    std::exception_ptr draw_failure;
    auto draw_all = [&] {
        try {
            crater_batch* b = relay.to_fill();
            for (int made = 0; b && made < count;) {
                if (!drawer.draw(*b, depth_scale, size_scale, [&] { relay.wait_stamped(); })) {
                    relay.hand_on();
                    drawer.handed_on();
                    b = relay.to_fill();
                    continue;
                }
                report_progress(progress, ++made);
            }
            if (b && !b->craters.empty()) relay.hand_on();
        } catch (...) {
            draw_failure = std::current_exception();
        }
        relay.finish();
    };
    std::thread draw_thread;
    try {
        draw_thread = std::thread(draw_all);
    } catch (const std::system_error&) {
        craters_in_turn(view, pool, stampers, count, depth_scale, size_scale, progress,
                        stage.meter());
        return;
    }
    // Memory that runs out while stamping ends the stage once the drawing
    // thread has stopped, and so does memory that runs out while drawing.
    try {
        crater_stamper stamper(view, pool, stampers, stage.meter());
        while (crater_batch* b = relay.to_stamp()) {
            stamper.stamp(*b);
            relay.stamped();
        }
    } catch (...) {
        relay.abandon();
        draw_thread.join();
        throw;
    }
    draw_thread.join();
    if (draw_failure) std::rethrow_exception(draw_failure);
}

}  // namespace hevrit
