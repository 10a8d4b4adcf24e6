// A world's craters from the hash of their index; the model's size law and
// depth law taken at the world's reference mesh; their cover of a mesh's
// cells and the stamp of a whole population into the heights.
#include "synthesis/world_craters.h"

#include <algorithm>

#include "core/portable_math.h"
#include "synthesis/world_spectrum.h"

namespace hevrit {

namespace {

// A uniform value in [0, 1) from the top 53 bits of a hash.
double unit_of(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

// Cover points per cell side: R / 32 apart at most, one from R = 32 on, and
// no more than 64 (a crater of half a sample).
int cover_points(double radius) {
    const double wanted = std::ceil(32.0 / radius);
    return wanted >= 64.0 ? 64 : std::max(1, static_cast<int>(wanted));
}

// Cells per block of lines when a crater is shared over the pool, and the
// cells a crater must reach before it is.
constexpr std::int64_t block_lines = 16;
constexpr std::int64_t shared_cells = std::int64_t{1} << 14;

}  // namespace

bool world_crater_count(double density, int& count) {
    return crater_count(world_crater_side, density, count);
}

std::vector<world_crater> world_craters(std::uint64_t key, int count, std::int64_t n,
                                        double depth_scale, double size_scale) {
    const double side = static_cast<double>(world_crater_side);
    const double nd = static_cast<double>(n);
    // The craters' own key, apart from the spectrum's bands.
    const std::uint64_t craters_key = world_mix(key ^ 0x63726174657273u);
    std::vector<world_crater> craters;
    craters.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t a = world_mix(craters_key ^ world_mix(static_cast<std::uint64_t>(i)));
        const std::uint64_t b = world_mix(a);
        const std::uint64_t c = world_mix(b);
        const double s = crater_relative_size(size_scale, unit_of(c));
        // The radius at the reference side, in its samples.
        const double reference_radius = crater_reach(world_crater_side, s) + 3.0;
        world_crater w{};
        w.cx = unit_of(a) * nd;
        w.cy = unit_of(b) * nd;
        w.radius = reference_radius / side * nd;
        // The model's depth law at the reference side.
        const double shape = portable_pow(reference_radius / (0.15 * side + 3.0), 0.9);
        w.depth = ((shape * depth_scale / 256.0) / 0.15) * 80.0;
        craters.push_back(w);
    }
    return craters;
}

crater_cover::crater_cover(const world_crater& c)
    : c_(c), r2_(c.radius * c.radius), sub_(cover_points(c.radius)) {
    points_ = static_cast<double>(sub_) * static_cast<double>(sub_);
    // Cells whose square meets the disc's.
    x_first = static_cast<std::int64_t>(std::ceil(c.cx - c.radius - 0.5));
    x_last = static_cast<std::int64_t>(std::floor(c.cx + c.radius + 0.5));
    y_first = static_cast<std::int64_t>(std::ceil(c.cy - c.radius - 0.5));
    y_last = static_cast<std::int64_t>(std::floor(c.cy + c.radius + 0.5));
}

void crater_cover::narrow(std::int64_t x, std::int64_t& from, std::int64_t& to) const {
    // With points spread over a cell any cell of the square may be reached;
    // with one point a cell is reached where its sample lies in the disc,
    // which in a column is a run of cells round the centre. The run is
    // found from its real bounds, widened by a cell for rounding and then
    // cut back by the test itself.
    if (sub_ > 1) return;
    const double dx = static_cast<double>(x) - c_.cx;
    const double half = std::sqrt(std::max(0.0, r2_ - dx * dx));
    std::int64_t lo = std::max(from, static_cast<std::int64_t>(std::ceil(c_.cy - half)) - 1);
    std::int64_t hi = std::min(to - 1, static_cast<std::int64_t>(std::floor(c_.cy + half)) + 1);
    while (lo <= hi && inside(x, lo) == 0.0) ++lo;
    while (hi >= lo && inside(x, hi) == 0.0) --hi;
    from = lo;
    to = hi + 1;
}

double crater_cover::inside_points(std::int64_t x, std::int64_t y) const {
    const double dx0 = static_cast<double>(x) - c_.cx;
    const double dy0 = static_cast<double>(y) - c_.cy;
    int count = 0;
    for (int i = 0; i < sub_; ++i) {
        const double dx = dx0 + point(i);
        for (int j = 0; j < sub_; ++j) count += v_at(dx, dy0 + point(j)) <= 1.0;
    }
    return static_cast<double>(count) / points_;
}

void crater_cover::average_line(std::int64_t x, std::int64_t y_from, std::int64_t y_to,
                                weights* out) const {
    // Points inside the disc wait in a batch for their exponentials; the
    // batch is emptied into the sums of their cells in point order. Cells go
    // in chunks, each with its count of points outside the disc.
    constexpr std::size_t batch = 256;
    constexpr std::size_t chunk = 64;
    double v[batch], root[batch], rim_arg[batch], blend_arg[batch], rim_e[batch], blend_e[batch];
    std::size_t cell[batch];
    int outside[chunk];
    std::size_t m = 0;
    const double rim_radius = crater_stamp::crater_rim().radius;
    const double rim_height = crater_stamp::crater_rim().height;
    auto flush = [&] {
        exp_each(rim_arg, rim_e, m);
        exp_each(blend_arg, blend_e, m);
        for (std::size_t t = 0; t < m; ++t) {
            // As profile_at and blend_at form them from the exponentials.
            const double profile =
                root[t] > rim_radius ? rim_height * rim_e[t] : 0.85 - std::sqrt(1.0 - v[t]);
            const double b = v[t] > 0.36 ? 1.0 - 0.9 * blend_e[t] : 0.1 * blend_e[t];
            weights& o = out[cell[t]];
            o.w += c_.depth * profile;
            o.b += b;
        }
        m = 0;
    };
    const double dx0 = static_cast<double>(x) - c_.cx;
    const auto cells = static_cast<std::size_t>(y_to - y_from);
    const int all = sub_ * sub_;
    for (std::size_t c0 = 0; c0 < cells; c0 += chunk) {
        const std::size_t c1 = std::min(cells, c0 + chunk);
        for (std::size_t t = c0; t < c1; ++t) {
            out[t] = {0.0, 0.0, false};
            outside[t - c0] = 0;
            const double dy0 = static_cast<double>(y_from + static_cast<std::int64_t>(t)) - c_.cy;
            for (int i = 0; i < sub_; ++i) {
                const double dx = dx0 + point(i);
                for (int j = 0; j < sub_; ++j) {
                    const double vp = v_at(dx, dy0 + point(j));
                    if (vp > 1.0) {
                        ++outside[t - c0];
                        continue;
                    }
                    const double r = std::sqrt(vp);
                    v[m] = vp;
                    root[m] = r;
                    cell[m] = t;
                    const double d_rim = r - rim_radius;
                    rim_arg[m] = -50.0 * (d_rim * d_rim);
                    const double d_blend = r - 0.6;
                    blend_arg[m] =
                        vp > 0.36 ? -30.0 * (d_blend * d_blend) : -25.0 * (d_blend * d_blend);
                    if (++m == batch) flush();
                }
            }
        }
        flush();
        for (std::size_t t = c0; t < c1; ++t) {
            out[t].reached = outside[t - c0] < all;
            out[t].w /= points_;
            out[t].b = (out[t].b + static_cast<double>(outside[t - c0])) / points_;
        }
    }
}

namespace {

// The heights a population is stamped into and their copy from before the
// first crater.
struct stamp_field {
    const height_view& field;
    const float* base;
    std::int64_t n;
    bool wrap;

    // The sample of cell (x, y), or false when wrap is off and it lies
    // outside the mesh.
    bool locate(std::int64_t x, std::int64_t y, std::size_t& k) const {
        return sample_at(n, wrap, x, y, k);
    }
};

// One crater's passes over its cells in blocks of lines: the sums of its
// means, then the stamp.
class crater_passes {
   public:
    crater_passes(const stamp_field& f, const world_crater& c) : f_(f), cover_(c) {}

    std::int64_t lines() const { return cover_.y_last - cover_.y_first + 1; }
    std::int64_t cells() const { return (cover_.x_last - cover_.x_first + 1) * lines(); }
    std::size_t blocks() const {
        return static_cast<std::size_t>((lines() + block_lines - 1) / block_lines);
    }
    // A crater wider than a wrapped mesh reaches some samples twice; its
    // stamp takes its cells in their order, x outer, on one thread.
    bool reaches_twice() const {
        return f_.wrap &&
               (cover_.x_last - cover_.x_first >= f_.n || cover_.y_last - cover_.y_first >= f_.n);
    }
    // Cells reached on the mesh, the crater's square, for the waves.
    const crater_cover& cover() const { return cover_; }

    // Adds the sums of block b's lines to sums (one per line).
    void measure(std::size_t b, std::vector<crater_line_sums>& sums) const {
        std::int64_t from = 0, to = 0;
        block_range(b, from, to);
        measure(from, to, sums);
    }

    // The same for lines from .. to - 1.
    void measure(std::int64_t from, std::int64_t to, std::vector<crater_line_sums>& sums) const {
        for (std::int64_t x = cover_.x_first; x <= cover_.x_last; ++x) {
            std::int64_t y0 = from, y1 = to;
            cover_.narrow(x, y0, y1);
            for (std::int64_t y = y0; y < y1; ++y) {
                std::size_t k = 0;
                if (!f_.locate(x, y, k)) continue;
                const double share = cover_.inside(x, y);
                if (share == 0.0) continue;
                crater_line_sums& l = sums[static_cast<std::size_t>(y - cover_.y_first)];
                l.cur += share * static_cast<double>(f_.field[k]);
                l.base += share * static_cast<double>(f_.base[k]);
                l.share += share;
            }
        }
    }

    // Stamps the cells of lines from .. to - 1, x outer.
    void stamp(std::int64_t from, std::int64_t to, double mean_cur, double mean_base,
               std::vector<crater_cover::weights>& line) const {
        line.resize(static_cast<std::size_t>(to - from));
        for (std::int64_t x = cover_.x_first; x <= cover_.x_last; ++x) {
            std::int64_t y0 = from, y1 = to;
            cover_.narrow(x, y0, y1);
            if (y0 >= y1) continue;
            cover_.average_line(x, y0, y1, line.data());
            for (std::int64_t y = y0; y < y1; ++y) {
                std::size_t k = 0;
                const crater_cover::weights& a = line[static_cast<std::size_t>(y - y0)];
                if (!a.reached || !f_.locate(x, y, k)) continue;
                f_.field[k] = crater_update(f_.field[k], f_.base[k], a.w, a.b, 1.0 - a.b, mean_cur,
                                            mean_base);
            }
        }
    }

    void stamp_block(std::size_t b, double mean_cur, double mean_base,
                     std::vector<crater_cover::weights>& line) const {
        std::int64_t from = 0, to = 0;
        block_range(b, from, to);
        stamp(from, to, mean_cur, mean_base, line);
    }

    // The whole crater on the calling thread.
    void run(std::vector<crater_line_sums>& sums, std::vector<crater_cover::weights>& line) const {
        sums.assign(static_cast<std::size_t>(lines()), crater_line_sums{});
        measure(cover_.y_first, cover_.y_last + 1, sums);
        double mean_cur = 0.0, mean_base = 0.0;
        if (crater_means(sums, mean_cur, mean_base))
            stamp(cover_.y_first, cover_.y_last + 1, mean_cur, mean_base, line);
    }

    // The same with the blocks shared over the pool.
    void run_shared(worker_pool& pool, std::vector<crater_line_sums>& sums,
                    std::vector<std::vector<crater_cover::weights>>& lines_of) const {
        sums.assign(static_cast<std::size_t>(lines()), crater_line_sums{});
        pool.for_each_block(blocks(), [&](std::size_t b) { measure(b, sums); });
        double mean_cur = 0.0, mean_base = 0.0;
        if (!crater_means(sums, mean_cur, mean_base)) return;
        pool.for_each_block_on_workers(blocks(), [&](std::size_t b, std::size_t worker) {
            stamp_block(b, mean_cur, mean_base, lines_of[worker]);
        });
    }

   private:
    void block_range(std::size_t b, std::int64_t& from, std::int64_t& to) const {
        from = cover_.y_first + static_cast<std::int64_t>(b) * block_lines;
        to = std::min(cover_.y_last + 1, from + block_lines);
    }

    const stamp_field& f_;
    crater_cover cover_;
};

// The wave of each crater: one more than the last wave of every cell of a
// coarse grid its square touches. Two craters of one wave touch no common
// cell, so their squares share no sample and they commute: stamping the
// waves in order, the craters of a wave in any order, gives the field of
// the craters stamped one after another.
std::vector<std::uint32_t> crater_waves(const std::vector<crater_passes>& passes, std::int64_t n,
                                        bool wrap) {
    const std::int64_t grid = std::min<std::int64_t>(n, 64);
    std::vector<std::uint32_t> cell_wave(static_cast<std::size_t>(grid * grid), 0);
    std::vector<std::uint32_t> waves;
    waves.reserve(passes.size());
    for (const crater_passes& p : passes) {
        const crater_cover& c = p.cover();
        const axis_span xs = span_of_positions(n, c.x_first, c.x_last, wrap);
        const axis_span ys = span_of_positions(n, c.y_first, c.y_last, wrap);
        auto each_cell = [&](auto&& visit) {
            for (int a = 0; a < xs.count; ++a)
                for (int b = 0; b < ys.count; ++b)
                    for (std::int64_t x = xs.first[a] * grid / n; x <= xs.last[a] * grid / n; ++x)
                        for (std::int64_t y = ys.first[b] * grid / n; y <= ys.last[b] * grid / n;
                             ++y)
                            visit(cell_wave[static_cast<std::size_t>(x * grid + y)]);
        };
        std::uint32_t last = 0;
        each_cell([&](std::uint32_t w) { last = std::max(last, w); });
        each_cell([&](std::uint32_t& w) { w = last + 1; });
        waves.push_back(last);
    }
    return waves;
}

}  // namespace

void add_world_craters(const height_view& field, const std::vector<world_crater>& craters,
                       bool wrap, worker_pool& pool, progress_sink& progress) {
    const std::int64_t n = field.n;
    const std::size_t samples = field.count();
    std::vector<float> base(samples);
    for (std::size_t k = 0; k < samples; ++k) base[k] = field[k];
    const stage_progress stage(progress, progress_stage::craters, craters.size());
    const stamp_field f{field, base.data(), n, wrap};

    std::vector<crater_passes> passes;
    passes.reserve(craters.size());
    for (const world_crater& c : craters) passes.emplace_back(f, c);
    const std::vector<std::uint32_t> waves = crater_waves(passes, n, wrap);
    const std::uint32_t wave_count =
        waves.empty() ? 0 : *std::max_element(waves.begin(), waves.end()) + 1;
    // The craters of each wave, in index order.
    std::vector<std::size_t> starts(static_cast<std::size_t>(wave_count) + 1, 0);
    for (const std::uint32_t w : waves) ++starts[w + 1];
    for (std::size_t w = 1; w < starts.size(); ++w) starts[w] += starts[w - 1];
    std::vector<std::size_t> order(craters.size());
    {
        std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < craters.size(); ++i) order[fill[waves[i]]++] = i;
    }

    const auto workers = static_cast<std::size_t>(pool.size());
    std::vector<std::vector<crater_line_sums>> sums(workers);
    std::vector<std::vector<crater_cover::weights>> lines(workers);
    std::vector<std::size_t> small;
    int done = 0;
    for (std::uint32_t w = 0; w < wave_count; ++w) {
        // A wide crater alone over the pool, the others side by side, one
        // worker each.
        small.clear();
        for (std::size_t t = starts[w]; t < starts[w + 1]; ++t) {
            const crater_passes& p = passes[order[t]];
            if (workers > 1 && p.cells() >= shared_cells && !p.reaches_twice())
                p.run_shared(pool, sums[0], lines);
            else
                small.push_back(order[t]);
        }
        if (small.size() == 1) {
            passes[small[0]].run(sums[0], lines[0]);
        } else {
            pool.for_each_block_on_workers(small.size(), [&](std::size_t i, std::size_t worker) {
                passes[small[i]].run(sums[worker], lines[worker]);
            });
        }
        const std::size_t in_wave = starts[w + 1] - starts[w];
        stage.add(in_wave);
        for (std::size_t t = 0; t < in_wave; ++t) {
            ++done;
            progress.now(done % 1000 == 0 ? "." : "");
        }
    }
}

}  // namespace hevrit
