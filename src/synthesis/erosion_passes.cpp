#include "synthesis/erosion_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "synthesis/line_lanes.h"

namespace hevrit::erosion {

namespace {

// A floor rises floor_rise S_c R at the edge of its channel's claim. Chosen
// by measuring the curvature skewness, flat share and concavity of eroded
// fields against a real elevation model (bench/realism.py).
constexpr double floor_rise = 1.0 / 6.0;

// The lines of block b of the fixed split, clipped to the field.
void block_lines_of(std::size_t b, int n, int& x0, int& x1) {
    x0 = static_cast<int>(b) * block_lines;
    x1 = std::min(n, x0 + block_lines);
}

// The flux an edge of drop d carries under the creep's law, as the sample
// at its low end gains it: weight (1, or 0.5 for a diagonal) times the
// diffusivity times d. Worked out from the other end, with drop -d, every
// product and quotient below is the same up to its sign, exactly (negation
// commutes with rounding), so each edge is worked out once and its negation
// taken for the sample at the other end: the same bits as summing the eight
// edges from each sample, half the divisions.
struct creep_law {
    double kappa;
    double inv_c2;
    // Above this r^2 the flux would pass kappa_max.
    double knee;

    // Both branches are formed and one kept, so that the loops over a line
    // vectorise; the quotient of a branch not taken is never used.
    double straight(double d) const {
        const double r2 = d * d * inv_c2;
        const double q = kappa / (1.0 - r2);
        const double boost = r2 < knee ? q : kappa_max;
        return boost * d;
    }
    double diagonal(double d) const {
        const double r2 = d * d * 0.5 * inv_c2;
        const double q = kappa / (1.0 - r2);
        const double boost = r2 < knee ? q : kappa_max;
        return 0.5 * boost * d;
    }
};

// to[i] = the flux of the edge from a[i] to b[i], for i < count.
template <bool diagonal>
void edge_fluxes(const creep_law& law, int count, const double* a, const double* b, double* to) {
    using lanes::doubles;
    const doubles kappa = lanes::splat(law.kappa);
    const doubles inv_c2 = lanes::splat(law.inv_c2);
    const doubles knee = lanes::splat(law.knee);
    const doubles cap = lanes::splat(kappa_max);
    const doubles one = lanes::splat(1.0);
    const doubles half = lanes::splat(0.5);
    int i = 0;
    for (; i + lanes::width <= count; i += lanes::width) {
        const doubles d = lanes::load(b + i) - lanes::load(a + i);
        doubles r2 = d * d;
        if (diagonal) r2 = r2 * half;
        r2 = r2 * inv_c2;
        const doubles q = kappa / (one - r2);
        const doubles boost = r2 < knee ? q : cap;
        lanes::store(to + i, diagonal ? half * boost * d : boost * d);
    }
    for (; i < count; ++i) to[i] = diagonal ? law.diagonal(b[i] - a[i]) : law.straight(b[i] - a[i]);
}

// The fluxes of the edges from line `mid` to the line below it, `down`
// (each sample's straight edge and both diagonals), at [1, n] with the
// neighbours beyond the ends at [0] and [n + 1] as lanes::load_line has
// them.
void down_edges(const creep_law& law, int n, const double* mid, const double* down, double* s,
                double* se, double* sw) {
    edge_fluxes<false>(law, n, mid + 1, down + 1, s + 1);
    edge_fluxes<true>(law, n, mid + 1, down + 2, se + 1);
    edge_fluxes<true>(law, n, mid + 1, down, sw + 1);
    se[0] = se[n];
    sw[n + 1] = sw[1];
}

}  // namespace

void diffuse_lines(const drainage::grid& g, const drainage::outlets& out, double kappa,
                   double critical, int x0, int x1, float* scratch) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const auto padded = un + 2;
    const creep_law law{kappa, 1.0 / (critical * critical),
                        kappa < kappa_max ? 1.0 - kappa / kappa_max : 0.0};
    // Three lines of heights (above, this, below) and the fluxes of the
    // edges above this line and below it, rolled down the lines.
    // Kept by each thread from call to call: fresh pages for every block
    // cost more than the block's arithmetic.
    thread_local std::vector<double> buffer;
    buffer.resize(10 * padded);
    double* up = buffer.data();
    double* mid = up + padded;
    double* down = mid + padded;
    double* s_up = down + padded;
    double* se_up = s_up + padded;
    double* sw_up = se_up + padded;
    double* s_dn = sw_up + padded;
    double* se_dn = s_dn + padded;
    double* sw_dn = se_dn + padded;
    double* e = sw_dn + padded;
    auto line_at = [&](int x) { return x < 0 ? x + n : (x >= n ? x - n : x); };
    // Lines whose every sample is an outlet (the first and last without
    // wrap) keep their heights and need no neighbours.
    auto all_outlets = [&](int x) { return !g.wrap && (x == 0 || x + 1 == n); };
    bool have_up = false;
    for (int x = x0; x < x1; ++x) {
        float* line = scratch + static_cast<std::size_t>(x - x0) * un;
        const std::size_t row = static_cast<std::size_t>(x) * un;
        if (all_outlets(x)) {
            for (std::size_t y = 0; y < un; ++y) line[y] = g[row + y];
            have_up = false;
            continue;
        }
        if (!have_up) {
            lanes::load_line(g, line_at(x - 1), up);
            lanes::load_line(g, x, mid);
            down_edges(law, n, up, mid, s_up, se_up, sw_up);
        } else {
            std::swap(up, mid);
            std::swap(mid, down);
            std::swap(s_up, s_dn);
            std::swap(se_up, se_dn);
            std::swap(sw_up, sw_dn);
        }
        lanes::load_line(g, line_at(x + 1), down);
        down_edges(law, n, mid, down, s_dn, se_dn, sw_dn);
        edge_fluxes<false>(law, n, mid + 1, mid + 2, e + 1);
        e[0] = e[n];
        // The eight edges in for_each_neighbour's order, the ones this
        // sample is the far end of negated.
        for (int p = 1; p <= n; ++p) {
            double change = 0.0;
            change -= se_up[p - 1];
            change -= s_up[p];
            change -= sw_up[p + 1];
            change -= e[p - 1];
            change += e[p];
            change += sw_dn[p];
            change += s_dn[p];
            change += se_dn[p];
            line[p - 1] = static_cast<float>(mid[p] + change);
        }
        // The outlets keep their heights (the fluxes at a border without
        // wrap came from the padding and are dropped here too).
        if (g.wrap) {
            for (std::size_t y = 0; y < un; ++y)
                if (g[row + y] <= out.base) line[y] = g[row + y];
        } else {
            line[0] = g[row];
            line[un - 1] = g[row + un - 1];
        }
        have_up = true;
    }
}

void diffuse(const drainage::grid& g, const drainage::outlets& out, double kappa, double critical,
             float* scratch, worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(un, block_lines);
    // The new heights are formed in scratch and copied back, both in
    // parallel over fixed blocks.
    pool.for_each_block(blocks, [&](std::size_t b) {
        int x0, x1;
        block_lines_of(b, n, x0, x1);
        diffuse_lines(g, out, kappa, critical, x0, x1, scratch + static_cast<std::size_t>(x0) * un);
    });
    pool.for_each_block(blocks, [&](std::size_t b) {
        int x0, x1;
        block_lines_of(b, n, x0, x1);
        for (std::size_t k = static_cast<std::size_t>(x0) * un;
             k < static_cast<std::size_t>(x1) * un; ++k)
            g[k] = scratch[k];
    });
}

namespace {

template <class Root>
void share_out_by(std::size_t ordered, const std::uint32_t* order, Root&& root, const float* area,
                  std::vector<run>& batches) {
    batches.clear();
    for (std::size_t i = 0; i < ordered;) {
        const std::uint32_t k = order[i];
        const float a = area[k];
        if (a > static_cast<float>(branch_area) || root(k)) {
            ++i;
            continue;
        }
        const auto length = static_cast<std::size_t>(a);
        if (!batches.empty() && batches.back().to == i &&
            batches.back().to - batches.back().from < branch_area)
            batches.back().to = i + length;
        else
            batches.push_back({i, i + length});
        i += length;
    }
}

}  // namespace

void share_out(std::size_t ordered, const std::uint32_t* order, const std::uint32_t* receiver,
               const float* area, std::vector<run>& batches) {
    share_out_by(
        ordered, order, [&](std::uint32_t k) { return (receiver[k] & drainage::index_mask) == k; },
        area, batches);
}

void share_out(std::size_t ordered, const std::uint32_t* order,
               const drainage::receiver_codes& receiver, const float* area,
               std::vector<run>& batches) {
    share_out_by(
        ordered, order, [&](std::uint32_t k) { return receiver.code[k] == drainage::own_code; },
        area, batches);
}

int axis_gap(int a, int b, int n, bool wrap) {
    int d = std::abs(a - b);
    if (wrap && 2 * d > n) d = n - d;
    return d;
}

void nearest_in_lines(const drainage::grid& g, const float* area, float threshold, int x0, int x1,
                      std::uint32_t* nearest) {
    using drainage::unvisited;
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const bool wrap = g.wrap;
    std::vector<int> before(un);
    for (auto x = static_cast<std::size_t>(x0); x < static_cast<std::size_t>(x1); ++x) {
        std::uint32_t* line = nearest + x * un;
        const float* a = area + x * un;
        // The channel at or before each sample and the one at or after it
        // (round the line with wrap; -1 where there is none), and the one
        // after where it is strictly nearer.
        int first = -1;
        int last = -1;
        for (int y = 0; y < n; ++y)
            if (a[y] >= threshold) {
                if (first < 0) first = y;
                last = y;
            }
        if (first < 0) {
            std::fill(line, line + un, unvisited);
            continue;
        }
        int prev = wrap ? last : -1;
        for (int y = 0; y < n; ++y) {
            if (a[y] >= threshold) prev = y;
            before[static_cast<std::size_t>(y)] = prev;
        }
        int next = wrap ? first : -1;
        for (int y = n - 1; y >= 0; --y) {
            if (a[y] >= threshold) next = y;
            int best = before[static_cast<std::size_t>(y)];
            if (next >= 0 && (best < 0 || axis_gap(y, next, n, wrap) < axis_gap(y, best, n, wrap)))
                best = next;
            line[y] = static_cast<std::uint32_t>(x * un + static_cast<std::size_t>(best));
        }
    }
}

void nearest_in_columns(int n, bool wrap, int y0, int width, std::uint32_t* columns) {
    using drainage::unvisited;
    const auto un = static_cast<std::size_t>(n);
    // Parabolas (x - x')^2 + dy(x')^2 of every line's channel; with wrap
    // the channels within half a side beyond either end.
    const int from = wrap ? -(n / 2) - 1 : 0;
    const int to = wrap ? n + n / 2 + 1 : n;
    const auto sites = static_cast<std::size_t>(to - from);
    // The lower envelope: parabola t has its apex at pos v, height f there,
    // holds channel c and is the lowest from z on (up to the next one's z).
    // Side by side, as the pops read them together.
    struct parabola {
        double z;
        double f;
        int v;
        std::uint32_t c;
    };
    // Kept by each thread from call to call: fresh pages for every block
    // of columns cost more than the columns' arithmetic.
    thread_local std::vector<parabola> env;
    thread_local std::vector<std::uint32_t> result;
    env.resize(sites + 1);
    result.resize(un);
    const auto un32 = static_cast<std::uint32_t>(n);
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int j = 0; j < width; ++j) {
        std::uint32_t* column = columns + static_cast<std::size_t>(j) * un;
        const int y = y0 + j;
        std::ptrdiff_t top = -1;
        // The site at pos: line pos (wrapped) and its channel's position c
        // along the line, which is c less the line's first index, as
        // nearest_in_lines wrote it.
        auto site = [&](int pos, int line) {
            const std::uint32_t c = column[static_cast<std::size_t>(line)];
            if (c == unvisited) return;
            const int yc = static_cast<int>(c - static_cast<std::uint32_t>(line) * un32);
            int d = y > yc ? y - yc : yc - y;
            if (wrap && 2 * d > n) d = n - d;
            const double fq = static_cast<double>(d) * d + static_cast<double>(pos) * pos;
            if (top < 0) {
                top = 0;
                env[0] = {-inf, fq, pos, c};
                env[1].z = inf;
                return;
            }
            auto t = static_cast<std::size_t>(top);
            double s = (fq - env[t].f) / (2.0 * (pos - env[t].v));
            while (s <= env[t].z) {
                --t;
                s = (fq - env[t].f) / (2.0 * (pos - env[t].v));
            }
            ++t;
            top = static_cast<std::ptrdiff_t>(t);
            env[t] = {s, fq, pos, c};
            env[t + 1].z = inf;
        };
        for (int pos = from; pos < 0; ++pos) site(pos, pos + n);
        for (int pos = 0; pos < n; ++pos) site(pos, pos);
        for (int pos = n; pos < to; ++pos) site(pos, pos - n);
        // The nearest of each sample, kept aside until the column's sites
        // are all read.
        if (top < 0) {
            std::fill(column, column + un, unvisited);
            continue;
        }
        // Parabola t is the nearest for the x in (z_t, z_t+1] (from x = 0
        // for the first): each fills its stretch of the column.
        const auto last = static_cast<std::size_t>(top);
        const double top_x = static_cast<double>(n - 1);
        int x = 0;
        for (std::size_t t = 0; t <= last && x < n; ++t) {
            const double z1 = env[t + 1].z;
            const int end =
                z1 >= top_x ? n - 1 : (z1 < 0.0 ? -1 : static_cast<int>(std::floor(z1)));
            for (; x <= end; ++x) result[static_cast<std::size_t>(x)] = env[t].c;
        }
        std::copy(result.begin(), result.end(), column);
    }
}

void nearest_channel(const drainage::grid& g, const float* area, float threshold,
                     std::uint32_t* nearest, worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(un, block_lines);
    pool.for_each_block(blocks, [&](std::size_t b) {
        int x0, x1;
        block_lines_of(b, n, x0, x1);
        nearest_in_lines(g, area, threshold, x0, x1, nearest);
    });
    // Along x a block of neighbouring columns at a time, read and written
    // line by line, which the cache prefers to one column at a time.
    pool.for_each_block(blocks, [&](std::size_t b) {
        int y0, y1;
        block_lines_of(b, n, y0, y1);
        const auto width = static_cast<std::size_t>(y1 - y0);
        const auto uy0 = static_cast<std::size_t>(y0);
        thread_local std::vector<std::uint32_t> columns;
        columns.resize(un * width);
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t j = 0; j < width; ++j) columns[j * un + x] = nearest[x * un + uy0 + j];
        nearest_in_columns(n, g.wrap, y0, y1 - y0, columns.data());
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t j = 0; j < width; ++j) nearest[x * un + uy0 + j] = columns[j * un + x];
    });
}

void wear_floors_lines(const drainage::grid& g, const drainage::outlets& out, const float* area,
                       const std::uint32_t* nearest, const floors& f, int x0, int x1) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const bool wrap = g.wrap;
    auto gap = [&](int a, int b) { return axis_gap(a, b, n, wrap); };
    // The line of sample c without an integer division, which would cost
    // more than the rest of a sample's work: by the reciprocal, then
    // corrected to the exact quotient.
    const auto un32 = static_cast<std::uint32_t>(n);
    const double inv_n = 1.0 / n;
    auto line_of = [&](std::uint32_t c) {
        auto q = static_cast<std::uint32_t>(static_cast<double>(c) * inv_n);
        if (q * un32 > c) --q;
        if ((q + 1) * un32 <= c) ++q;
        return q;
    };
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < n; ++y) {
            const std::size_t k = static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
            if (area[k] >= f.threshold || out.contains(g, k, x, y)) continue;
            const std::uint32_t c = nearest[k];
            if (c == drainage::unvisited) continue;
            const std::uint32_t cx = line_of(c);
            const int dx = gap(x, static_cast<int>(cx));
            const int dy = gap(y, static_cast<int>(c - cx * un32));
            const double d2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
            const double r = f.width * std::sqrt(static_cast<double>(area[c]));
            if (d2 >= r * r) continue;
            const double q2 = d2 / (r * r);
            const double q3 = q2 * std::sqrt(q2);
            const double target = static_cast<double>(g[c]) + floor_rise * f.critical * r * q3;
            const double h = g[k];
            if (!(h > target)) continue;
            const double fade = (1.0 - q2) * (1.0 - q2);
            const float v = static_cast<float>(h - f.rate * fade * (h - target));
            g[k] = std::max(v, f.lo);
        }
}

void wear_floors(const drainage::grid& g, const drainage::outlets& out, const float* area,
                 const std::uint32_t* nearest, const floors& f, worker_pool& pool) {
    const int n = g.n;
    pool.for_each_block(block_count(static_cast<std::size_t>(n), block_lines), [&](std::size_t b) {
        int x0, x1;
        block_lines_of(b, n, x0, x1);
        wear_floors_lines(g, out, area, nearest, f, x0, x1);
    });
}

void sink_border_lines(const drainage::grid& g, float lo, int x0, int x1) {
    const int n = g.n;
    if (g.wrap || n < 5) return;
    const auto un = static_cast<std::size_t>(n);
    auto at = [&](int x, int y) {
        return static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
    };
    auto sink = [&](std::size_t k, std::size_t in1, std::size_t in2) {
        const double next = 2.0 * static_cast<double>(g[in1]) - static_cast<double>(g[in2]);
        const float v = static_cast<float>(std::max(next, static_cast<double>(lo)));
        if (v < g[k]) g[k] = v;
    };
    for (int x = std::max(x0, 0); x < std::min(x1, n); ++x) {
        if (x == 0 || x == n - 1) {
            const int in1 = x == 0 ? 1 : n - 2;
            const int in2 = x == 0 ? 2 : n - 3;
            for (int i = 1; i + 1 < n; ++i) sink(at(x, i), at(in1, i), at(in2, i));
            sink(at(x, 0), at(in1, 1), at(in2, 2));
            sink(at(x, n - 1), at(in1, n - 2), at(in2, n - 3));
        } else {
            sink(at(x, 0), at(x, 1), at(x, 2));
            sink(at(x, n - 1), at(x, n - 2), at(x, n - 3));
        }
    }
}

void sink_border(const drainage::grid& g, float lo, worker_pool& pool) {
    const int n = g.n;
    pool.for_each_block(block_count(static_cast<std::size_t>(n), block_lines), [&](std::size_t b) {
        int x0, x1;
        block_lines_of(b, n, x0, x1);
        sink_border_lines(g, lo, x0, x1);
    });
}

}  // namespace hevrit::erosion
