// The epsilon fill shared over threads: the field cut into fixed square
// tiles, each flooded on its own with what its neighbours last told it
// about the samples along their common edges, until no tile learns
// anything new. The fill's definition has one solution, so the heights are
// the serial flood's whatever the split or the schedule.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "synthesis/drainage.h"

namespace hevrit::drainage {

namespace {

// A height offered to a sample of another tile.
struct offer {
    std::uint32_t k;
    float v;
};

// One tile: its lines [x0, x1) and positions [y0, y1), the samples waiting
// to be taken (a binary heap of (height, index) keys; a key whose height is
// no longer the sample's is stale and dropped when taken), and what it
// offered each of its eight neighbouring tiles in the last two rounds (by
// the parity of the round; direction (dx + 1) * 3 + dy + 1).
struct tile {
    int x0, x1, y0, y1;
    std::vector<std::uint64_t> waiting;
    std::vector<offer> offered[2][9];
    bool sent = false;        // offered anything in the last round
    std::uint64_t least = 0;  // the smallest height key waiting, or none_waiting
};

constexpr std::uint64_t none_waiting = std::uint64_t{1} << 32;

// Heights are taken band by band, lowest first: a tile takes only samples
// below the current band's top, so a sample is rarely taken again after a
// lower height reached it from another tile. The bands hold about equal
// shares of the field's heights. Measured at 4096^2 on 15 threads: without
// bands the tiles take samples 8 times over; with 32 bands of 128^2 tiles
// about 1.1 times in some 260 rounds, against 560 rounds with 64 bands of
// 64^2 tiles, and every round waits for its slowest thread.
constexpr std::size_t bands = 32;

float height_of(const std::uint32_t* held, std::size_t k) {
    return std::bit_cast<float>(held[k]);
}

}  // namespace

namespace detail {

std::size_t fill_with_epsilon(const grid& g, const outlets& out, std::uint32_t* held,
                              worker_pool& pool, int side) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const int across = (n + side - 1) / side;
    const auto tiles_count = static_cast<std::size_t>(across) * static_cast<std::size_t>(across);
    std::vector<tile> tiles(tiles_count);
    const std::uint32_t unreached =
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
    auto push = [](tile& t, float v, std::size_t k) {
        t.waiting.push_back(flood_key(v, k));
        std::push_heap(t.waiting.begin(), t.waiting.end(), std::greater<>());
    };
    auto least_of = [](const tile& t) {
        return t.waiting.empty() ? none_waiting : t.waiting.front() >> 32;
    };

    // Every sample unreached but the outlets, which keep their heights and
    // start their tiles' floods.
    std::vector<std::uint32_t> sample_keys;
    pool.for_each_block(tiles_count, [&](std::size_t b) {
        tile& t = tiles[b];
        t.x0 = static_cast<int>(b / static_cast<std::size_t>(across)) * side;
        t.y0 = static_cast<int>(b % static_cast<std::size_t>(across)) * side;
        t.x1 = std::min(n, t.x0 + side);
        t.y1 = std::min(n, t.y0 + side);
        for (int x = t.x0; x < t.x1; ++x)
            for (int y = t.y0; y < t.y1; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                if (out.contains(g, k, x, y)) {
                    held[k] = std::bit_cast<std::uint32_t>(g[k]);
                    push(t, g[k], k);
                } else {
                    held[k] = unreached;
                }
            }
        t.least = least_of(t);
    });

    // The bands' tops: height keys of the field at equal shares, from a
    // fixed selection of its samples.
    const std::size_t count = g.count();
    const std::size_t stride = std::max<std::size_t>(1, count / (bands * 64));
    for (std::size_t k = 0; k < count; k += stride) sample_keys.push_back(height_key(g[k]));
    std::sort(sample_keys.begin(), sample_keys.end());
    std::vector<std::uint64_t> tops;
    for (std::size_t i = 1; i < bands; ++i) {
        const std::uint64_t top = sample_keys[i * sample_keys.size() / bands];
        if (tops.empty() || top > tops.back()) tops.push_back(top);
    }
    tops.push_back(none_waiting);

    // The tile a step of (dx, dy) across an edge of tile b leads to.
    auto beside = [&](std::size_t b, int dx, int dy) -> std::ptrdiff_t {
        int tx = static_cast<int>(b / static_cast<std::size_t>(across)) + dx;
        int ty = static_cast<int>(b % static_cast<std::size_t>(across)) + dy;
        if (g.wrap) {
            tx = (tx + across) % across;
            ty = (ty + across) % across;
        } else if (tx < 0 || ty < 0 || tx >= across || ty >= across) {
            return -1;
        }
        return static_cast<std::ptrdiff_t>(tx) * across + ty;
    };

    std::size_t band = 0;
    for (int parity = 0;; parity ^= 1) {
        const std::uint64_t top = tops[band];
        pool.for_each_block(tiles_count, [&](std::size_t b) {
            tile& t = tiles[b];
            for (auto& o : t.offered[parity]) o.clear();
            // What the neighbours offered in the last round.
            for (int d = 0; d < 9; ++d) {
                if (d == 4) continue;
                const std::ptrdiff_t from = beside(b, 1 - d / 3, 1 - d % 3);
                if (from < 0) continue;
                for (const offer& o : tiles[static_cast<std::size_t>(from)].offered[parity ^ 1][d])
                    if (o.v < height_of(held, o.k)) {
                        held[o.k] = std::bit_cast<std::uint32_t>(o.v);
                        push(t, o.v, o.k);
                    }
            }
            // The flood of the tile, up to the band's top.
            bool sent = false;
            while (!t.waiting.empty() && (t.waiting.front() >> 32) < top) {
                const std::uint64_t key = t.waiting.front();
                std::pop_heap(t.waiting.begin(), t.waiting.end(), std::greater<>());
                t.waiting.pop_back();
                const std::uint32_t c = flood_index(key);
                const float hc = height_of(held, c);
                if (height_key(hc) != key >> 32) continue;
                const float floor = float_above(hc);
                const int x = static_cast<int>(c / un);
                const int y = static_cast<int>(c % un);
                auto reach = [&](std::size_t nb) {
                    const float z = g[nb];
                    const float v = z >= floor ? z : floor;
                    if (v < height_of(held, nb)) {
                        held[nb] = std::bit_cast<std::uint32_t>(v);
                        push(t, v, nb);
                    }
                };
                if (x > t.x0 && y > t.y0 && x + 1 < t.x1 && y + 1 < t.y1) {
                    // Inside the tile: the eight neighbours are its own.
                    reach(c - un - 1);
                    reach(c - un);
                    reach(c - un + 1);
                    reach(c - 1);
                    reach(c + 1);
                    reach(c + un - 1);
                    reach(c + un);
                    reach(c + un + 1);
                    continue;
                }
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx;
                    if (g.wrap) nx = nx < 0 ? n - 1 : (nx == n ? 0 : nx);
                    if (nx < 0 || nx >= n) continue;
                    const int ox = nx < t.x0 || nx >= t.x1 ? dx : 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        if (dx == 0 && dy == 0) continue;
                        int ny = y + dy;
                        if (g.wrap) ny = ny < 0 ? n - 1 : (ny == n ? 0 : ny);
                        if (ny < 0 || ny >= n) continue;
                        const int oy = ny < t.y0 || ny >= t.y1 ? dy : 0;
                        const std::size_t nb =
                            static_cast<std::size_t>(nx) * un + static_cast<std::size_t>(ny);
                        if (ox == 0 && oy == 0) {
                            reach(nb);
                            continue;
                        }
                        // Another tile's sample: offered to it for the next
                        // round (it alone writes its samples).
                        const float z = g[nb];
                        t.offered[parity][(ox + 1) * 3 + oy + 1].push_back(
                            {static_cast<std::uint32_t>(nb), z >= floor ? z : floor});
                        sent = true;
                    }
                }
            }
            t.sent = sent;
            t.least = least_of(t);
        });
        bool sent = false;
        std::uint64_t least = none_waiting;
        for (const tile& t : tiles) {
            sent = sent || t.sent;
            least = std::min(least, t.least);
        }
        if (sent) continue;
        if (least == none_waiting) break;
        while (tops[band] <= least) ++band;
    }

    // The filled heights into the field.
    std::vector<std::size_t> raised(tiles_count, 0);
    pool.for_each_block(tiles_count, [&](std::size_t b) {
        const tile& t = tiles[b];
        std::size_t r = 0;
        for (int x = t.x0; x < t.x1; ++x)
            for (int y = t.y0; y < t.y1; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                const float w = height_of(held, k);
                if (w > g[k]) {
                    g[k] = w;
                    ++r;
                }
            }
        raised[b] = r;
    });
    std::size_t total = 0;
    for (std::size_t r : raised) total += r;
    return total;
}

}  // namespace detail

std::size_t fill_depressions(const grid& g, const outlets& out, std::uint32_t* mark, bool epsilon,
                             worker_pool& pool) {
    if (!epsilon || g.n < 3 || pool.size() < 2) return fill_depressions(g, out, mark, epsilon);
    return detail::fill_with_epsilon(g, out, mark, pool, fill_tile_side);
}

}  // namespace hevrit::drainage
