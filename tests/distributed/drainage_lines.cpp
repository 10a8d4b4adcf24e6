// The drainage of a field spread over processes by lines is the whole
// field's: run under mpiexec with any number of processes, each case splits
// the lines in several ways (from line 0 evenly; rotated, with a process of
// one line and one of none) and compares the gathered fill, receivers and
// areas with a whole-field reference made on rank 0.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <vector>

#include "core/pool.h"
#include "distributed/drainage.h"
#include "line_split.h"
#include "synthesis/drainage.h"

namespace {

using namespace hevrit;
using namespace hevrit::testing_lines;

// Heights on eight levels from a hash: flats, pits and closed depressions
// everywhere, ties between neighbours.
std::vector<float> noise_field(int n, std::uint32_t seed) {
    std::vector<float> z(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < z.size(); ++k) {
        std::uint32_t h = static_cast<std::uint32_t>(k) * 2654435761u ^ seed;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        z[k] = static_cast<float>(h % 8u) / 8.0f;
    }
    return z;
}

// A plateau at 1 with a valley that runs the length of the lines and back,
// again and again across the field (so its river crosses every boundary
// between processes many times), falling to the outlet where it ends, and a
// closed bowl on the middle line: its lake spans the lines around it.
std::vector<float> serpent_field(int n) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un, 1.0f);
    const std::vector<std::size_t> path = serpent_path(n);
    for (std::size_t t = 0; t < path.size(); ++t)
        z[path[t]] = 0.9f - 0.8f * static_cast<float>(t) / static_cast<float>(path.size());
    const int c = n / 2;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const int x = c + dx;
            const int y = c / 2 * 3 + 2 + dy;
            if (x > 0 && x < n - 1 && y > 0 && y < n - 1 && y % 3 != 1)
                z[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)] =
                    0.3f + 0.01f * static_cast<float>(dx * dx + dy * dy);
        }
    return z;
}

struct whole_drainage {
    std::vector<float> filled;
    std::vector<std::uint8_t> receiver;
    std::vector<float> area;
};

// The reference, from the definitions: the least heights with the outlets
// as they are and every other sample at max(its height, the least
// neighbour's filled height one float step up), by a plain Dijkstra; the
// whole-field receivers and areas on them, as directions.
whole_drainage drain_whole(const std::vector<float>& z, int n, bool wrap) {
    const auto un = static_cast<std::size_t>(n);
    whole_drainage d{z, std::vector<std::uint8_t>(z.size(), receiver_self),
                     std::vector<float>(z.size(), 1.0f)};
    if (n < 3) return d;
    float lo = z[0];
    for (float v : z) lo = std::min(lo, v);
    const float inf = std::numeric_limits<float>::infinity();
    using item = std::pair<float, std::size_t>;
    std::priority_queue<item, std::vector<item>, std::greater<>> open;
    for (std::size_t k = 0; k < z.size(); ++k) {
        const std::size_t x = k / un, y = k % un;
        const bool outlet = wrap ? z[k] <= lo : x == 0 || y == 0 || x + 1 == un || y + 1 == un;
        d.filled[k] = outlet ? z[k] : inf;
        if (outlet) open.push({z[k], k});
    }
    while (!open.empty()) {
        const auto [v, k] = open.top();
        open.pop();
        if (v != d.filled[k]) continue;
        drainage::for_each_neighbour(n, wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                                     [&](std::size_t nb, bool) {
                                         const float c = std::max(z[nb], std::nextafter(v, inf));
                                         if (c < d.filled[nb]) {
                                             d.filled[nb] = c;
                                             open.push({c, nb});
                                         }
                                     });
    }
    const drainage::grid g{d.filled.data(), 1, n, wrap};
    const drainage::outlets out = drainage::outlets::of(g);
    std::vector<std::uint32_t> receiver(z.size());
    // The whole-field epsilon fill is the same least solution.
    std::vector<float> whole = z;
    const drainage::grid gz{whole.data(), 1, n, wrap};
    drainage::fill_depressions(gz, drainage::outlets::of(gz), receiver.data(), true);
    EXPECT_TRUE(whole == d.filled) << "the whole-field fill differs at " << n;
    worker_pool one(1);
    drainage::steepest_receivers(g, out, receiver.data(), one);
    drainage::drainage_area(n, wrap, receiver.data(), d.area.data(), 1, one);
    for (std::size_t k = 0; k < z.size(); ++k) {
        const std::uint32_t r = receiver[k] & drainage::index_mask;
        if (r == k) continue;
        std::uint8_t dir = 0;
        drainage::for_each_neighbour(n, wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                                     [&](std::size_t nb, bool) {
                                         if (nb == r) d.receiver[k] = dir;
                                         ++dir;
                                     });
    }
    return d;
}

struct drainage_case {
    std::string field;
    int n;
    bool wrap;
};

std::vector<float> field_of(const drainage_case& c) {
    return c.field == "serpent" ? serpent_field(c.n) : noise_field(c.n, 12345u);
}

TEST(DistributedDrainage, EveryLineSplitGivesTheWholeFieldsDrainage) {
    const std::vector<drainage_case> cases = {
        {"noise", 2, true},     {"noise", 3, true},    {"noise", 3, false},
        {"noise", 5, false},    {"noise", 16, true},   {"noise", 31, false},
        {"noise", 64, true},    {"noise", 97, false},  {"noise", 97, true},
        {"serpent", 31, false}, {"serpent", 31, true}, {"serpent", 64, false},
        {"serpent", 67, true},
    };
    const int p = ranks_here();
    const int rank = rank_here();
    for (const drainage_case& c : cases) {
        const std::vector<float> z = field_of(c);
        const auto un = static_cast<std::size_t>(c.n);
        const whole_drainage want = rank == 0 ? drain_whole(z, c.n, c.wrap) : whole_drainage{};
        for (const auto& [how, s] :
             {std::pair{"even", even_split(c.n, p)}, std::pair{"rotated", rotated_split(c.n, p)}}) {
            const auto& [first, count] = s[static_cast<std::size_t>(rank)];
            std::vector<float> mine;
            for (std::int64_t l = 0; l < count; ++l) {
                const auto line = static_cast<std::size_t>((first + l) % c.n) * un;
                mine.insert(mine.end(), z.begin() + static_cast<std::ptrdiff_t>(line),
                            z.begin() + static_cast<std::ptrdiff_t>(line + un));
            }
            const line_layout layout = gather_layout(c.n, c.wrap, first, count);
            const distributed_drainage got = drain_lines(layout, mine.data());
            const std::vector<float> filled = gather_lines(s, c.n, got.filled);
            const std::vector<std::uint8_t> receiver = gather_lines(s, c.n, got.receiver);
            const std::vector<float> area = gather_lines(s, c.n, got.area);
            if (rank != 0) continue;
            const std::string what = c.field + " " + std::to_string(c.n) +
                                     (c.wrap ? " wrapped, " : " unwrapped, ") + how + " over " +
                                     std::to_string(p);
            std::size_t wrong_fill = 0, wrong_receiver = 0, wrong_area = 0;
            for (std::size_t k = 0; k < z.size(); ++k) {
                wrong_fill += filled[k] != want.filled[k];
                wrong_receiver += receiver[k] != want.receiver[k];
                wrong_area += area[k] != want.area[k];
            }
            EXPECT_EQ(wrong_fill, 0u) << what;
            EXPECT_EQ(wrong_receiver, 0u) << what;
            EXPECT_EQ(wrong_area, 0u) << what;
            // The serpent's river and the flats of its plateau cross the
            // boundaries again and again: the swaps must have gone on.
            if (c.field == "serpent" && p > 1) {
                EXPECT_GT(got.rounds.fill, 3) << what;
                EXPECT_GT(got.rounds.area, 3) << what;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return run_mpi_tests(argc, argv);
}
