// Receivers kept as one-byte codes name the same neighbours as the words
// they were made from, and the walks over the flow graph read from them
// (the upstream order, the drained area serial and shared over threads,
// the erosion's split into branches) give the words' results bit for bit:
// on odd and even sides, the smallest fields, with and without wrap, where
// the receivers cross the seam of a periodic field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion_passes.h"

using namespace hevrit;
using namespace hevrit::drainage;

namespace {

struct code_case {
    const char* name;
    int n;
    bool wrap;
    bool valleys;  // long valleys (large trees) rather than noise (pits, small basins)
    double weight;
};

std::vector<float> heights(const code_case& c) {
    const auto un = static_cast<std::size_t>(c.n);
    std::vector<float> h(un * un);
    std::mt19937 rng(static_cast<std::uint32_t>(c.n * 2 + (c.wrap ? 1 : 0)));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int x = 0; x < c.n; ++x)
        for (int y = 0; y < c.n; ++y) {
            float v = u(rng);
            // Valleys along y that fall towards the seam at x = 0 of a
            // periodic field, so many receivers lie across it.
            if (c.valleys)
                v = static_cast<float>(0.3 * std::fabs(std::sin(0.4 * y + 0.05 * x)) +
                                       0.5 * std::fabs(std::sin(3.14159 * x / c.n)) + 0.01 * v);
            h[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)] = v;
        }
    return h;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& a) {
    std::vector<std::uint32_t> b(a.size());
    std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
    return b;
}

class ReceiverCodes : public ::testing::TestWithParam<code_case> {};

TEST_P(ReceiverCodes, NameTheWordsNeighboursAndWalkTheSame) {
    const code_case& c = GetParam();
    std::vector<float> h = heights(c);
    const grid g{h.data(), 1, c.n, c.wrap};
    const outlets out = outlets::of(g);
    const std::size_t count = g.count();
    worker_pool one(1);
    worker_pool three(3);
    std::vector<std::uint32_t> words(count);
    steepest_receivers(g, out, words.data(), one, c.weight);
    std::vector<std::uint8_t> code(count, 0xEE);
    encode_receivers(c.n, words.data(), code.data(), three);
    const receiver_codes codes(code.data(), c.n, c.wrap);

    std::size_t crossing = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto kk = static_cast<std::uint32_t>(k);
        ASSERT_EQ(codes.of(kk), words[k] & index_mask) << "sample " << k;
        ASSERT_EQ(codes.diagonal(kk), (words[k] & diagonal_bit) != 0) << "sample " << k;
        ASSERT_EQ(receiver_code(c.n, k, words[k]), code[k]) << "sample " << k;
        const auto r = words[k] & index_mask;
        const std::size_t un = static_cast<std::size_t>(c.n);
        if (r != k && (std::abs(static_cast<int>(r / un) - static_cast<int>(k / un)) > 1 ||
                       std::abs(static_cast<int>(r % un) - static_cast<int>(k % un)) > 1))
            ++crossing;
    }
    // The periodic cases must reach the seam for the decoding across it to
    // be tested at all.
    if (c.wrap) {
        EXPECT_GT(crossing, 0u);
    }

    std::vector<std::uint32_t> order_w(count), order_c(count);
    const std::size_t ordered_w = upstream_order(c.n, c.wrap, words.data(), order_w.data());
    const std::size_t ordered_c = upstream_order(codes, order_c.data());
    ASSERT_EQ(ordered_c, ordered_w);
    EXPECT_EQ(order_c, order_w);

    std::vector<float> area_w(count), area_c(count);
    drainage_area(ordered_w, order_w.data(), words.data(), area_w.data(), 1);
    drainage_area(ordered_c, order_c.data(), codes, area_c.data());
    EXPECT_EQ(bits_of(area_c), bits_of(area_w));

    for (worker_pool* pool : {&one, &three}) {
        std::vector<float> shared(count, 7.0f);
        drainage_area(codes, shared.data(), *pool);
        EXPECT_EQ(bits_of(shared), bits_of(area_w)) << pool->size() << " threads";
        std::vector<std::uint32_t> order_s(count, unvisited);
        EXPECT_EQ(upstream_order(codes, shared.data(), order_s.data(), *pool), ordered_w);
        EXPECT_EQ(order_s, order_w) << pool->size() << " threads";
    }

    std::vector<erosion::run> batches_w, batches_c;
    erosion::share_out(ordered_w, order_w.data(), words.data(), area_w.data(), batches_w);
    erosion::share_out(ordered_c, order_c.data(), codes, area_c.data(), batches_c);
    ASSERT_EQ(batches_c.size(), batches_w.size());
    for (std::size_t b = 0; b < batches_w.size(); ++b) {
        EXPECT_EQ(batches_c[b].from, batches_w[b].from);
        EXPECT_EQ(batches_c[b].to, batches_w[b].to);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReceiverCodes,
    ::testing::Values(code_case{"Three", 3, false, false, steepest_descent},
                      code_case{"ThreeWrap", 3, true, false, steepest_descent},
                      code_case{"FourWrap", 4, true, true, largest_share},
                      code_case{"OddNoise", 37, false, false, largest_share},
                      code_case{"OddNoiseWrap", 37, true, false, steepest_descent},
                      code_case{"ValleysWrap", 64, true, true, largest_share},
                      code_case{"Valleys", 64, false, true, steepest_descent},
                      code_case{"LargeOddValleysWrap", 301, true, true, largest_share}),
    [](const ::testing::TestParamInfo<code_case>& p) { return std::string(p.param.name); });

}  // namespace
