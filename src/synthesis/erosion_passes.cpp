#include "synthesis/erosion_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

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

}  // namespace

void diffuse_lines(const drainage::grid& g, const drainage::outlets& out, double kappa,
                   double critical, int x0, int x1, float* scratch) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const double inv_c2 = 1.0 / (critical * critical);
    // Above this r^2 the flux would pass kappa_max.
    const double knee = kappa < kappa_max ? 1.0 - kappa / kappa_max : 0.0;
    for (int x = x0; x < x1; ++x) {
        float* line = scratch + static_cast<std::size_t>(x - x0) * un;
        for (int y = 0; y < n; ++y) {
            const std::size_t k = static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
            const float h = g[k];
            float v = h;
            if (!out.contains(g, k, x, y)) {
                const double hk = h;
                double change = 0.0;
                auto edge = [&](std::size_t nb, bool diagonal) {
                    const double d = static_cast<double>(g[nb]) - hk;
                    // Slope squared over the critical slope squared.
                    const double r2 = d * d * (diagonal ? 0.5 : 1.0) * inv_c2;
                    const double boost = r2 < knee ? kappa / (1.0 - r2) : kappa_max;
                    change += (diagonal ? 0.5 : 1.0) * boost * d;
                };
                if (x > 0 && y > 0 && x + 1 < n && y + 1 < n) {
                    // Away from the border: for_each_neighbour's order.
                    edge(k - un - 1, true);
                    edge(k - un, false);
                    edge(k - un + 1, true);
                    edge(k - 1, false);
                    edge(k + 1, false);
                    edge(k + un - 1, true);
                    edge(k + un, false);
                    edge(k + un + 1, true);
                } else {
                    drainage::for_each_neighbour(n, g.wrap, x, y, edge);
                }
                v = static_cast<float>(hk + change);
            }
            line[y] = v;
        }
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
    auto gap = [&](int a, int b) { return axis_gap(a, b, n, wrap); };
    std::vector<int> fwd(un);
    for (auto x = static_cast<std::size_t>(x0); x < static_cast<std::size_t>(x1); ++x) {
        std::uint32_t* line = nearest + x * un;
        const float* a = area + x * un;
        const int laps = wrap ? 2 : 1;
        int last = -1;
        std::fill(fwd.begin(), fwd.end(), -1);
        for (int i = 0; i < laps * n; ++i) {
            const int y = i < n ? i : i - n;
            if (a[y] >= threshold) last = y;
            if (i >= (laps - 1) * n || fwd[static_cast<std::size_t>(y)] < 0)
                fwd[static_cast<std::size_t>(y)] = last;
        }
        last = -1;
        for (int i = laps * n - 1; i >= 0; --i) {
            const int y = i < n ? i : i - n;
            if (a[y] >= threshold) last = y;
            int best = fwd[static_cast<std::size_t>(y)];
            if (last >= 0 && (best < 0 || gap(y, last) < gap(y, best))) best = last;
            fwd[static_cast<std::size_t>(y)] = best;
        }
        for (int y = 0; y < n; ++y) {
            const int b = fwd[static_cast<std::size_t>(y)];
            line[y] = b < 0 ? unvisited
                            : static_cast<std::uint32_t>(x * un + static_cast<std::size_t>(b));
        }
    }
}

void nearest_in_columns(int n, bool wrap, int y0, int width, std::uint32_t* columns) {
    using drainage::unvisited;
    const auto un = static_cast<std::size_t>(n);
    auto gap = [&](int a, int b) { return axis_gap(a, b, n, wrap); };
    // Parabolas (x - x')^2 + dy(x')^2 of every line's channel; with wrap
    // the channels within half a side beyond either end.
    const int from = wrap ? -(n / 2) - 1 : 0;
    const int to = wrap ? n + n / 2 + 1 : n;
    const auto sites = static_cast<std::size_t>(to - from);
    std::vector<int> v(sites);
    std::vector<double> fv(sites);
    std::vector<double> z(sites + 1);
    std::vector<std::uint32_t> result(un);
    for (int j = 0; j < width; ++j) {
        std::uint32_t* column = columns + static_cast<std::size_t>(j) * un;
        const int y = y0 + j;
        // pos lies within half a side of [0, n).
        auto at = [&](int pos) {
            return column[static_cast<std::size_t>(pos < 0 ? pos + n : (pos >= n ? pos - n : pos))];
        };
        std::ptrdiff_t top = -1;
        for (int pos = from; pos < to; ++pos) {
            const std::uint32_t c = at(pos);
            if (c == unvisited) continue;
            const int d = gap(y, static_cast<int>(c % un));
            const double fq = static_cast<double>(d) * d + static_cast<double>(pos) * pos;
            if (top < 0) {
                top = 0;
                v[0] = pos;
                fv[0] = fq;
                z[0] = -std::numeric_limits<double>::infinity();
                z[1] = std::numeric_limits<double>::infinity();
                continue;
            }
            auto cross = [&] {
                const auto t = static_cast<std::size_t>(top);
                return (fq - fv[t]) / (2.0 * (pos - v[t]));
            };
            double s = cross();
            while (s <= z[static_cast<std::size_t>(top)]) {
                --top;
                s = cross();
            }
            const auto t = static_cast<std::size_t>(++top);
            v[t] = pos;
            fv[t] = fq;
            z[t] = s;
            z[t + 1] = std::numeric_limits<double>::infinity();
        }
        // The nearest of each sample, kept aside until the column's sites
        // are all read.
        std::size_t i = 0;
        for (int x = 0; x < n; ++x) {
            std::uint32_t r = unvisited;
            if (top >= 0) {
                while (z[i + 1] < x) ++i;
                r = at(v[i]);
            }
            result[static_cast<std::size_t>(x)] = r;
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
        std::vector<std::uint32_t> columns(un * width);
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
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < n; ++y) {
            const std::size_t k = static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
            if (area[k] >= f.threshold || out.contains(g, k, x, y)) continue;
            const std::uint32_t c = nearest[k];
            if (c == drainage::unvisited) continue;
            const int dx = gap(x, static_cast<int>(c / un));
            const int dy = gap(y, static_cast<int>(c % un));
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
