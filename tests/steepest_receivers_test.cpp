// The receivers of a whole field, worked out a line at a time, and the
// receiver of one sample (steepest_receiver), against the definition
// walked neighbour by neighbour: the same word for every sample and the
// pits counted as the samples with no lower neighbour, on fields with many ties
// (heights on a coarse grid of values, plateaus of signed zeros), wrapped
// or not, with sides that fill the vector lanes or leave a tail, heights
// read through a stride, and each weight of a corner's drop.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"
#include "torus_waves.h"

using namespace hevrit;

namespace {

struct receivers_case {
    std::string name;
    int n;
    bool wrap;
    double weight;
    // 0 waves, 1 waves rounded to eight levels (ties everywhere), 2 a
    // plateau of signed zeros below the waves.
    int field;
    std::size_t stride;
};

// The lower neighbour of the largest drop, a corner's times weight, the
// first in neighbour order on a tie; outlets and pits their own.
std::uint32_t plain_receiver(const drainage::grid& g, const drainage::outlets& out, std::size_t k,
                             double weight) {
    const auto un = static_cast<std::size_t>(g.n);
    const int x = static_cast<int>(k / un);
    const int y = static_cast<int>(k % un);
    auto best = static_cast<std::uint32_t>(k);
    if (out.contains(g, k, x, y)) return best;
    double steepest = 0.0;
    drainage::for_each_neighbour(g.n, g.wrap, x, y, [&](std::size_t nb, bool diagonal) {
        const double drop = static_cast<double>(g[k]) - static_cast<double>(g[nb]);
        const double slope = diagonal ? drop * weight : drop;
        if (slope > steepest) {
            steepest = slope;
            best = static_cast<std::uint32_t>(nb) | (diagonal ? drainage::diagonal_bit : 0u);
        }
    });
    return best;
}

std::vector<float> field_of(const receivers_case& c) {
    std::vector<float> h = torus_waves(c.n, 9, 0.2);
    for (std::size_t k = 0; k < h.size(); ++k) {
        if (c.field == 1) h[k] = static_cast<float>(static_cast<int>(h[k] * 4.0f)) / 4.0f;
        if (c.field == 2 && h[k] < 0.1f) h[k] = k % 2 == 0 ? -0.0f : 0.0f;
    }
    return h;
}

}  // namespace

TEST(SteepestReceivers, WholeFieldAndOneSampleAsTheDefinition) {
    const std::vector<receivers_case> cases = {
        {"waves wrap", 37, true, drainage::steepest_descent, 0, 1},
        {"waves border", 37, false, drainage::steepest_descent, 0, 1},
        {"ties wrap", 40, true, drainage::largest_share, 1, 1},
        {"ties border", 40, false, drainage::largest_share, 1, 1},
        {"ties, corners at full weight", 24, true, 1.0, 1, 1},
        {"signed-zero plateau", 31, true, drainage::largest_share, 2, 1},
        {"signed-zero plateau, border", 31, false, drainage::steepest_descent, 2, 1},
        {"smallest wrap", 3, true, drainage::steepest_descent, 0, 1},
        {"smallest border", 3, false, drainage::steepest_descent, 0, 1},
        {"five", 5, true, drainage::largest_share, 1, 1},
        {"through a stride", 17, true, drainage::largest_share, 0, 2},
        {"through a stride, border", 17, false, drainage::largest_share, 1, 2},
    };
    worker_pool pool(3);
    for (const receivers_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> h = field_of(c);
        std::vector<float> stored = spread_out(h, c.stride);
        const drainage::grid g{stored.data(), c.stride, c.n, c.wrap};
        const drainage::outlets out = drainage::outlets::of(g);
        std::vector<std::uint32_t> receiver(g.count(), drainage::unvisited);
        const std::size_t pits =
            drainage::steepest_receivers(g, out, receiver.data(), pool, c.weight);
        std::size_t plain_pits = 0;
        std::size_t whole_mismatched = 0;
        std::size_t alone_mismatched = 0;
        for (std::size_t k = 0; k < g.count(); ++k) {
            const std::uint32_t plain = plain_receiver(g, out, k, c.weight);
            if (receiver[k] != plain) ++whole_mismatched;
            if (drainage::steepest_receiver(g, out, k, c.weight) != plain) ++alone_mismatched;
            if ((plain & drainage::index_mask) == k && !out.contains(g, k)) ++plain_pits;
        }
        EXPECT_EQ(whole_mismatched, 0u);
        EXPECT_EQ(alone_mismatched, 0u);
        EXPECT_EQ(pits, plain_pits);
    }
}
