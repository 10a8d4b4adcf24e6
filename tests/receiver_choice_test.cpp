// The one receiver of a sample: steepest descent against the neighbour that
// would take the largest share of a multiple-flow-direction split, on
// planes whose fall line lies between an edge and a corner direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"

using namespace hevrit;

namespace {

// The receiver of the middle sample of a 5 x 5 plane falling towards
// angle degrees (0 along +x, 45 along the diagonal), as an offset.
struct step {
    int dx, dy;
};

step receiver_on_plane(double angle, double weight, bool one) {
    constexpr int n = 5;
    const double a = angle * std::numbers::pi / 180.0;
    std::vector<float> h(n * n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            h[static_cast<std::size_t>(x * n + y)] =
                static_cast<float>(-(x * std::cos(a) + y * std::sin(a)));
    const drainage::grid g{h.data(), 1, n, false};
    const drainage::outlets out = drainage::outlets::of(g);
    const std::size_t k = 2 * n + 2;
    std::uint32_t r;
    if (one) {
        r = drainage::steepest_receiver(g, out, k, weight);
    } else {
        std::vector<std::uint32_t> receiver(g.count());
        worker_pool pool(2);
        drainage::steepest_receivers(g, out, receiver.data(), pool, weight);
        r = receiver[k];
    }
    const std::uint32_t i = r & drainage::index_mask;
    EXPECT_EQ((r & drainage::diagonal_bit) != 0, i / n != 2 && i % n != 2);
    return {static_cast<int>(i / n) - 2, static_cast<int>(i % n) - 2};
}

TEST(ReceiverChoice, LargestShareKeepsPlanesOffTheDiagonal) {
    struct row {
        double angle;
        double weight;
        step expected;
    };
    // Steepest descent takes the direction nearest the fall line (the
    // corner from 22.5 degrees on); the largest share takes the edge on
    // every plane short of 45 degrees.
    const row rows[] = {
        {10.0, drainage::steepest_descent, {1, 0}}, {30.0, drainage::steepest_descent, {1, 1}},
        {40.0, drainage::steepest_descent, {1, 1}}, {10.0, drainage::largest_share, {1, 0}},
        {30.0, drainage::largest_share, {1, 0}},    {40.0, drainage::largest_share, {1, 0}},
        {50.0, drainage::largest_share, {0, 1}},
    };
    for (const row& c : rows)
        for (const bool one : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.angle << " degrees, weight " << c.weight
                                              << (one ? ", one sample" : ", whole field"));
            const step s = receiver_on_plane(c.angle, c.weight, one);
            EXPECT_EQ(s.dx, c.expected.dx);
            EXPECT_EQ(s.dy, c.expected.dy);
        }
}

// Where the corner drops more than twice the edge, the largest share takes
// the corner too: a valley along the diagonal.
TEST(ReceiverChoice, LargestShareFollowsADiagonalValley) {
    constexpr int n = 5;
    std::vector<float> h(n * n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            h[static_cast<std::size_t>(x * n + y)] =
                static_cast<float>(-(x + y) + 3.0 * std::abs(x - y));
    const drainage::grid g{h.data(), 1, n, false};
    const drainage::outlets out = drainage::outlets::of(g);
    const std::uint32_t r = drainage::steepest_receiver(g, out, 2 * n + 2, drainage::largest_share);
    EXPECT_EQ(r, (3u * n + 3u) | drainage::diagonal_bit);
}

}  // namespace
