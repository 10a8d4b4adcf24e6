// The random spectrum: for each dimension band, amplitudes that fall off as
// a power of the radial frequency with Gaussian weights and uniform phases,
// added point-symmetrically into the mesh's half spectrum, then filtered and
// transformed.
#include "synthesis/spectrum.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/formatted.h"
#include "synthesis/band_pair.h"
#include "synthesis/filters.h"
#include "synthesis/transform.h"
#include "synthesis/world_spectrum.h"

namespace hevrit {

namespace {

std::size_t row_first_draw(std::size_t i) {
    return band_row_first_draw(i);
}

// What one half of a draw step's addend adds to a stored value (see
// band_half).
struct addend {
    int x, y;  // the stored value, y <= n/2
    double vr, vi;
};

// One band's arithmetic on draws already taken.
struct band_fill {
    field_mesh& mesh;
    int n;
    double e;   // band exponent
    double s;   // band weight
    int k_max;  // the last loop row

    // Calls direct(half) and mirror(half, r, c) for the halves of the
    // addends of pairs (i, j), j_first <= j < j_end, that reach a stored
    // value, in the order of the addends, where (r, c) is the pair whose
    // direct half reaches the mirror half's stored value; row holds the
    // draws of loop row i. The same halves as add_half.
    template <class Direct, class Mirror>
    void pairs(int i, int j_first, int j_end, const float* row, Direct&& direct,
               Mirror&& mirror) const {
        const int h = n / 2;
        // Inlined into every target of every pair: as a call it took about a
        // tenth of a one-thread run's time.
        auto target = [&](int x, int y, double vr, double vi) __attribute__((always_inline)) {
            if ((x == h && (y == 0 || y == h)) || (x == 0 && y == h)) vi = 0.0;
            if (2 * y <= n) direct(addend{x, y, 0.5 * vr, 0.5 * vi});
            const int ym = y == 0 ? 0 : n - y;
            if (2 * ym > n) return;
            const int xm = x == 0 ? 0 : n - x;
            const int fx = fold(xm);
            const int fy = fold(ym);
            mirror(addend{xm, ym, 0.5 * vr, -0.5 * vi}, std::max(fx, fy), std::min(fx, fy));
        };
        band_pairs(n, e, s, i, j_first, j_end, row, target);
    }

    // The loop row whose pairs reach coordinate a.
    int fold(int a) const { return a <= k_max ? a : n - 1 - a; }

    void add(const addend& a) const {
        float* v = mesh.spectrum_at(a.x, a.y);
        v[0] = static_cast<float>(static_cast<double>(v[0]) + a.vr);
        v[1] = static_cast<float>(static_cast<double>(v[1]) + a.vi);
    }
};

// Loop rows are taken in groups whose draws fit a buffer of this many
// floats (every worker has one, so 1 MiB each), but of group_rows_min rows
// at least: the mirror halves that leave a group are drawn again from its
// first and last rows, which would be every row of a group of one. The
// pairs of a group go in tiles of tile_side values of j, so the targets
// that walk down columns stay within a few cache lines per row. All depend
// on N alone (and the result on none).
constexpr std::size_t group_budget = std::size_t{1} << 18;
constexpr std::size_t group_rows_min = 8;
constexpr std::size_t group_rows_max = 16;
constexpr int tile_side = 16;

struct row_group {
    int first = 0;  // first loop row
    int end = 0;    // one past the last
};

row_group group_at(int first, int k_max) {
    std::size_t rows = 1;
    while (rows < group_rows_max && first + static_cast<int>(rows) <= k_max &&
           (rows < group_rows_min || row_first_draw(static_cast<std::size_t>(first) + rows + 1) -
                                             row_first_draw(static_cast<std::size_t>(first)) <=
                                         group_budget))
        ++rows;
    return {first, first + static_cast<int>(rows)};
}

std::size_t group_draws(const row_group& g) {
    return row_first_draw(static_cast<std::size_t>(g.end)) -
           row_first_draw(static_cast<std::size_t>(g.first));
}

template <class Direct, class Mirror>
void fill_group(const band_fill& fill, const row_group& g, const std::vector<float>& draws,
                int tile, Direct&& direct, Mirror&& mirror) {
    const std::size_t base = row_first_draw(static_cast<std::size_t>(g.first));
    const int j_first = tile * tile_side;
    const int j_end = j_first + tile_side;
    for (int i = std::max(g.first, j_first); i < g.end; ++i) {
        const float* row = draws.data() + (row_first_draw(static_cast<std::size_t>(i)) - base);
        fill.pairs(i, j_first, std::min(j_end, i + 1), row, direct, mirror);
    }
}

// Asks the cache for the stored values that tile t of group g reaches down
// the columns of the mesh: rows j, n - 1 - j, j + 1 and n - j of the tile,
// the group's loop rows as columns. Those walks take one cache line from
// each row 16 KiB apart, which no hardware prefetcher follows; asked for a
// tile ahead, the lines are in by the time the tile's pairs reach them. The
// values along the rows the processor fetches ahead by itself. A hint only:
// nothing changes but when the lines arrive.
void prefetch_tile(const band_fill& fill, const row_group& g, int t) {
    const int n = fill.n;
    const int j_first = t * tile_side;
    const int j_end = std::min(j_first + tile_side, g.end);
    const int i_first = std::max(g.first, j_first);
    if (j_first >= j_end) return;
    // The columns the tile reaches, y = i and y = i + 1, within the stored
    // half.
    const int y_first = i_first;
    const int y_end = std::min(g.end + 1, n / 2 + 1);
    if (y_first >= y_end) return;
    constexpr std::size_t line = 64;
    auto rows = [&](int x) {
        if (x < 0 || x >= n) return;
        const char* from = reinterpret_cast<const char*>(fill.mesh.spectrum_at(x, y_first));
        const char* to = reinterpret_cast<const char*>(fill.mesh.spectrum_at(x, y_end - 1)) + 8;
        for (const char* p = from; p < to; p += line) __builtin_prefetch(p, 1, 3);
        __builtin_prefetch(to - 1, 1, 3);
    };
    for (int j = j_first; j < j_end; ++j) {
        rows(j);
        rows(n - 1 - j);
        rows(j + 1);
        rows(j == 0 ? 0 : n - j);
    }
}

// The mirror halves a group holds back until their direct halves are in.
struct held_halves {
    std::vector<addend> tile;     // from the tile being done
    std::vector<addend> waiting;  // from the tile before it
    std::vector<addend> group;    // until the group's end
};

// Adds the direct halves of the pairs of group g and the mirror halves that
// stay in its rows, and calls leave(half, r) for each mirror half that
// leaves them (r: the loop row of the pair that gives its stored value's
// direct half). A mirror half that stays goes in once the pair that gives
// its value's direct half has: that pair lies in the half's own tile of j or
// the next one (the mirror of a pair (i, j) lands on values whose pairs are
// (i +- 1, j +- 1)), so the half waits one tile, while its value is still in
// the cache, instead of the whole group. Any other (none are known) waits
// for the group's end.
template <class Leave>
void fill_rows(const band_fill& fill, const row_group& g, const std::vector<float>& draws,
               held_halves& held, Leave&& leave) {
    held.waiting.clear();
    held.group.clear();
    const int tiles = (g.end - 1) / tile_side + 1;
    prefetch_tile(fill, g, 0);
    for (int t = 0; t < tiles; ++t) {
        held.tile.clear();
        prefetch_tile(fill, g, t + 1);
        fill_group(
            fill, g, draws, t, [&fill](const addend& a) { fill.add(a); },
            [&](const addend& a, int r, int c) {
                if (r < g.first || r >= g.end)
                    leave(a, r);
                else if (c / tile_side <= t + 1)
                    held.tile.push_back(a);
                else
                    held.group.push_back(a);
            });
        for (const addend& a : held.waiting) fill.add(a);
        held.waiting.swap(held.tile);
    }
    for (const addend& a : held.waiting) fill.add(a);
    for (const addend& a : held.group) fill.add(a);
}

// The real parts of the whole spectrum: those of the other half are those
// of their conjugates.
void print_spectrum(const field_mesh& mesh, int n, progress_sink& progress) {
    std::string text = "Real portion of freq. domain array:\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const bool stored = 2 * y <= n;
            const float* v =
                stored ? mesh.spectrum_at(x, y) : mesh.spectrum_at(x == 0 ? 0 : n - x, n - y);
            text += formatted("%1.1e ", static_cast<double>(v[0]));
        }
        text += "\n";
    }
    progress.note(text);
}

}  // namespace

void add_band(field_mesh& mesh, int n, double h, double w, random_stream& rng, worker_pool& pool,
              const stage_meter& meter) {
    const int k_max = static_cast<int>(n / 2.0 - 0.5);
    const double e = -(h + 1.0) / 2.0;

    // Each group of loop rows is a block of its own: the worker that takes
    // it moves its copy of the stream to the group's first draw (by skipping,
    // or by carrying on from the group it did before), draws the group and
    // works out its addends. The draws are the stream's values at fixed
    // offsets, so the addends do not depend on the worker.
    //
    // Every stored value takes all its direct halves before all its mirror
    // halves (see band_half), and within each half it is reached from one
    // pair alone. The direct half of a pair of loop row r reaches a value
    // of row r, its mirror half one of row r - 1, r or r + 1. So a group
    // adds its direct halves and the mirror halves that stay in its rows,
    // each after the direct half of its value (fill_rows); once every group
    // has done so, each group adds the mirror halves
    // of its first and last rows that leave it, drawn again. No two groups
    // reach the same value in either pass, so the result is the same
    // whichever worker takes which group.
    const band_fill fill{mesh, n, e, w, k_max};
    std::vector<row_group> groups;
    for (int first = 0; first <= k_max;) {
        groups.push_back(group_at(first, k_max));
        first = groups.back().end;
    }
    struct drawer {
        std::optional<random_stream> rng;
        std::size_t at = 0;  // the draw of the band rng stands at
        std::vector<float> draws;
        held_halves held;

        // Moves rng to the band's draw from and takes the draws up to to.
        void draw(const random_stream& start, std::size_t from, std::size_t to) {
            if (!rng || at > from) {
                rng = start;
                at = 0;
            }
            rng->skip(from - at);
            draws.resize(to - from);
            rng->fill(draws.data(), draws.size());
            at = to;
        }
    };
    if (pool.size() == 1) {
        // One worker takes the groups in order, so a mirror half that leaves
        // a group for the one before finds its direct halves in already and
        // goes in at once; one that leaves for the next waits for the next
        // group's direct halves. Nothing is drawn twice.
        drawer d;
        std::vector<addend> ahead;       // for the group being done
        std::vector<addend> next_ahead;  // for the group after it
        for (const row_group& g : groups) {
            const std::size_t from = row_first_draw(static_cast<std::size_t>(g.first));
            const std::size_t to = row_first_draw(static_cast<std::size_t>(g.end));
            d.draw(rng, from, to);
            next_ahead.clear();
            fill_rows(fill, g, d.draws, d.held, [&](const addend& a, int r) {
                if (r < g.first)
                    fill.add(a);
                else
                    next_ahead.push_back(a);
            });
            for (const addend& a : ahead) fill.add(a);
            ahead.swap(next_ahead);
            meter.add(to - from);
        }
        rng.skip(row_first_draw(static_cast<std::size_t>(k_max) + 1));
        return;
    }
    std::vector<drawer> drawers(static_cast<std::size_t>(pool.size()));
    pool.for_each_block_on_workers(groups.size(), [&](std::size_t b, std::size_t worker) {
        const row_group& g = groups[b];
        drawer& d = drawers[worker];
        const std::size_t from = row_first_draw(static_cast<std::size_t>(g.first));
        const std::size_t to = row_first_draw(static_cast<std::size_t>(g.end));
        d.draw(rng, from, to);
        // The direct halves and the mirror halves that stay; those that
        // leave are drawn again below.
        fill_rows(fill, g, d.draws, d.held, [](const addend&, int) {});
        meter.add(to - from);
    });
    pool.for_each_block_on_workers(groups.size(), [&](std::size_t b, std::size_t worker) {
        const row_group& g = groups[b];
        drawer& d = drawers[worker];
        const int ends[2] = {g.first, g.end - 1};
        for (int t = 0; t < (g.end - g.first > 1 ? 2 : 1); ++t) {
            const int i = ends[t];
            const auto ui = static_cast<std::size_t>(i);
            d.draw(rng, row_first_draw(ui), row_first_draw(ui + 1));
            fill.pairs(
                i, 0, i + 1, d.draws.data(), [](const addend&) {},
                [&](const addend& a, int r, int) {
                    if (r < g.first || r >= g.end) fill.add(a);
                });
        }
    });
    rng.skip(row_first_draw(static_cast<std::size_t>(k_max) + 1));
}

status synthesis_steps(const settings& s, spectrum_holder& holder, random_stream& rng,
                       progress_sink& progress) {
    {
        const std::unique_ptr<spectrum_holder::band_filler> fill =
            holder.band_fill(s.world, s.bands.size());
        // The world's coefficients leave the stream where it was seeded.
        const std::uint64_t key = s.world ? world_key(rng) : 0;
        for (std::size_t b = 0; b < s.bands.size(); ++b) {
            progress.now("filling random array...");
            const double h = 3.0 - s.bands[b].dimension;
            if (s.world)
                fill->add_world_band(h, s.bands[b].weight,
                                     world_band_key(key, static_cast<int>(b)));
            else
                fill->add_stream_band(h, s.bands[b].weight, rng);
        }
    }

    if (s.mesh_size < 20) holder.print_spectrum();

    // The filters in their fixed order; each one that is set runs once.
    const struct {
        const std::optional<filter>& f;
        int kind;
    } filters[] = {{s.band_pass, filter_band_pass},
                   {s.band_reject, filter_band_reject},
                   {s.low_pass, filter_low_pass},
                   {s.high_pass, filter_high_pass}};
    for (const auto& f : filters)
        if (f.f)
            if (status st = holder.filter(f.f->freq, f.f->shape, f.kind)) return st;

    progress.note("Calculating inverse FFT\n");
    holder.transform();
    return {};
}

namespace {

// The whole mesh of one process, shared over its pool.
class mesh_holder final : public spectrum_holder {
   public:
    mesh_holder(field_mesh& mesh, int n, worker_pool& pool, progress_sink& progress)
        : mesh_(mesh), n_(n), pool_(pool), progress_(progress) {}

    // The stream's fill counts draws, which its time follows (every band
    // has as many); the world's counts lines of coefficients.
    class filler final : public band_filler {
       public:
        filler(mesh_holder& m, std::uint64_t per_band, std::size_t bands)
            : m_(m), stage_(m.progress_, progress_stage::band_fill, per_band * bands) {}
        void add_stream_band(double h, double weight, random_stream& rng) override {
            add_band(m_.mesh_, m_.n_, h, weight, rng, m_.pool_, stage_.meter());
        }
        void add_world_band(double h, double weight, std::uint64_t band_key) override {
            hevrit::add_world_band(m_.mesh_, m_.n_, h, weight, band_key, m_.pool_, stage_.meter());
        }

       private:
        mesh_holder& m_;
        stage_progress stage_;
    };

    std::unique_ptr<band_filler> band_fill(bool world, std::size_t bands) override {
        const int k_max = static_cast<int>(n_ / 2.0 - 0.5);
        const std::uint64_t per_band = world       ? static_cast<std::uint64_t>(world_reach(n_)) + 1
                                       : k_max < 0 ? 0
                                                   : group_draws({0, k_max + 1});
        return std::make_unique<filler>(*this, per_band, bands);
    }
    void print_spectrum() override { hevrit::print_spectrum(mesh_, n_, progress_); }
    status filter(double freq, double shape, int kind) override {
        return filter_spectrum(mesh_, n_, freq, shape, kind, progress_);
    }
    // The forward two-dimensional transform of the half spectrum: the
    // heights.
    void transform() override { transform_spectrum(mesh_, n_, pool_, progress_); }

   private:
    field_mesh& mesh_;
    int n_;
    worker_pool& pool_;
    progress_sink& progress_;
};

}  // namespace

status synthesise(const settings& s, field_mesh& mesh, random_stream& rng, worker_pool& pool,
                  progress_sink& progress) {
    const int n = s.mesh_size;
    if (!mesh.allocate(n)) return mesh_allocation_failure(n);
    progress.note(mesh_allocation_note(n));
    mesh_holder holder(mesh, n, pool, progress);
    return synthesis_steps(s, holder, rng, progress);
}

}  // namespace hevrit
