// The uniform stream and the Gaussian deviates: published vectors, the seed
// derivation with its 32-bit wrap, and the stream's invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "random/random_stream.h"
#include "test_support.h"

using namespace hevrit;

namespace {

// Two to the power 24. A draw times this is a whole number, so known values can be written and
// compared as integers.
constexpr double two24 = 16777216.0;

// Falls back to another stream after a failed expectation, so that an empty result is not read and
// the test can go on to report.
random_stream from_seeds(int ij, int kl) {
    result<random_stream> r = random_stream::from_seeds(ij, kl);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : seeded(0);
}

// Takes the stream by reference: the draws move it on, and the caller continues behind them.
std::vector<long> draws_times_2_24(random_stream& rng, int count) {
    std::vector<long> v;
    for (int i = 0; i < count; ++i)
        v.push_back(std::lround(static_cast<double>(rng.next()) * two24));
    return v;
}

// The six values depend on all the state built up by 20000 earlier draws, so a slip in any of
// those steps is very likely to show here.
TEST(Ran1, KnownVectorAfterTwentyThousandDraws) {
    random_stream rng = from_seeds(1802, 9373);
    for (int i = 0; i < 20000; ++i) rng.next();
    EXPECT_EQ(draws_times_2_24(rng, 6),
              (std::vector<long>{6533892, 14220222, 7275067, 6172232, 8354498, 10633180}));
}

// fill must leave the stream exactly where the same number of single draws would, so that callers
// can mix the two freely.
TEST(Ran1Fill, SameValuesAsSingleDrawsInAnyMix) {
    // Runs of several lengths, long enough to wrap the lag table many times,
    // alternating with single draws; the known vector still follows.
    for (int seed : {0, 5, 98765}) {
        random_stream one = seeded(seed);
        std::vector<float> single(25000);
        for (float& v : single) v = one.next();
        random_stream rng = seeded(seed);
        std::vector<float> mixed;
        // One round takes 5295 values by fill and 7 single ones, 5302 together. Four rounds make
        // 21208 of the 25000; in the fifth, the run of 5000 is cut to 3495. The length 0 must draw
        // nothing.
        std::size_t lengths[] = {0, 1, 96, 97, 98, 5000, 3};
        for (std::size_t i = 0; mixed.size() < single.size(); ++i) {
            const std::size_t len =
                std::min(lengths[i % std::size(lengths)], single.size() - mixed.size());
            std::vector<float> run(len);
            rng.fill(run.data(), len);
            mixed.insert(mixed.end(), run.begin(), run.end());
            // The run just added may have completed the count, and one more draw would make mixed
            // longer than single.
            if (mixed.size() < single.size()) mixed.push_back(rng.next());
        }
        EXPECT_EQ(mixed, single) << seed;
    }
    random_stream rng = from_seeds(1802, 9373);
    std::vector<float> skip(20000);
    rng.fill(skip.data(), skip.size());
    EXPECT_EQ(draws_times_2_24(rng, 6),
              (std::vector<long>{6533892, 14220222, 7275067, 6172232, 8354498, 10633180}));
}

struct split_case {
    int seed;
    std::vector<long> first_three;
};

// Pins the way from one seed to the stream: a change in how the seed is split alters these first
// draws.
TEST(Ran1, FirstDrawsAfterSplitSeed) {
    const split_case cases[] = {
        {0, {5790094, 1344571, 2990437}},
        {1, {16137026, 11603567, 5109275}},
    };
    for (const split_case& c : cases) {
        random_stream rng = seeded(c.seed);
        EXPECT_EQ(draws_times_2_24(rng, 3), c.first_three) << "seed " << c.seed;
    }
}

TEST(Ran1, EveryDrawIsAMultipleOfTwoToTheMinus24InUnitInterval) {
    random_stream rng = seeded(987654);
    for (int i = 0; i < 200000; ++i) {
        const double scaled = static_cast<double>(rng.next()) * two24;
        ASSERT_GE(scaled, 0.0);
        // Strictly below, so a draw can't be 1.0. The bound on gauss further down rests on this.
        ASSERT_LT(scaled, two24);
        ASSERT_EQ(scaled, std::floor(scaled));
    }
}

// Same stream for both ways of reaching one pair of seeds.
void expect_same_stream(random_stream a, random_stream b) {
    // Both streams are copies, so drawing from them here does not move the caller's.
    EXPECT_EQ(draws_times_2_24(b, 50), draws_times_2_24(a, 50));
}

TEST(SplitSeed, SeedAndNegationGiveTheSameStream) {
    expect_same_stream(seeded(12345), seeded(-12345));
    // 97 * 12345 = 1197465, which leaves 6963 modulo 31329, and 33 * 12345 = 407385, which leaves
    // 16319 modulo 30082. The sign drops out because the absolute value is used.
    expect_same_stream(seeded(12345), from_seeds(6963, 16319));
    expect_same_stream(seeded(5), seeded(-5));
}

// Without the wrap, 2910000000 mod 31329 would be 5835 and the stream a different one. The wrap
// must be kept for old seeds to go on giving the same fields.
TEST(SplitSeed, WrappedProductDecidesTheStream) {
    // 97 * 30000000 wraps at 32 bits to -1384967296; |that| mod 31329 is
    // 6193, and 33 * 30000000 = 990000000 mod 30082 is 1380.
    expect_same_stream(seeded(30000000), from_seeds(6193, 1380));
}

const char* const range_lines =
    "The first random number seed must have a value between 0 and 31328.\n"
    "The second seed must have a value between 0 and 30081.\n";

// An odd multiple of -2147483648 wraps to the same number at 32 bits, and that number has no
// positive counterpart there. Neither derived seed can come into range, so an error is returned.
TEST(SplitSeed, MostNegativeSeedIsRefusedWithBothLines) {
    const result<random_stream> r = random_stream::from_seed(INT_MIN);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err().text(), range_lines);
    EXPECT_EQ(r.err().parts[0].to, stream::out);
}

TEST(SeedRan1, OutOfRangeSeedsAreRefused) {
    // Each pair puts one seed a single step outside its range and leaves the other valid. The
    // message still names both ranges.
    const int bad[][2] = {{-1, 0}, {31329, 0}, {0, -1}, {0, 30082}};
    for (const auto& b : bad) {
        const result<random_stream> r = random_stream::from_seeds(b[0], b[1]);
        ASSERT_FALSE(r.ok()) << b[0] << " " << b[1];
        EXPECT_EQ(r.err().text(), range_lines);
    }
    EXPECT_TRUE(random_stream::from_seeds(31328, 30081).ok());
}

TEST(Gauss, ConstantsAndFourDrawsPerDeviate) {
    EXPECT_EQ(gauss_scale, 32767.0);
    EXPECT_EQ(gauss_add, std::sqrt(12.0));
    // This is 2 * sqrt(12) / (4 * 32767). Four draws of 0 give -sqrt(12), four draws near 1 come
    // close to +sqrt(12), and four of 0.5 give about 0.
    EXPECT_DOUBLE_EQ(gauss_fac, 5.285960898369937e-05);

    random_stream rng = seeded(42);
    std::vector<float> u;
    for (int i = 0; i < 4; ++i) u.push_back(rng.next());
    // The fifth draw is kept to show, after reseeding, that gauss used up exactly four.
    const float next = rng.next();
    rng = seeded(42);
    double sum = 0.0;
    // The draws are widened and scaled one by one in drawing order, because the result is compared
    // exactly and another order could round differently.
    for (float x : u) sum += static_cast<double>(x) * 32767.0;
    EXPECT_EQ(rng.gauss(), gauss_fac * sum - gauss_add);
    EXPECT_EQ(rng.next(), next);
}

TEST(Gauss, MeanZeroVarianceOneWithinBounds) {
    random_stream rng = seeded(7);
    const int count = 200000;
    double sum = 0.0;
    double sq = 0.0;
    for (int i = 0; i < count; ++i) {
        const double g = rng.gauss();
        // The lower bound can be reached, by four draws of 0. The upper one can't, as a draw stays
        // below 1.
        ASSERT_GE(g, -std::sqrt(12.0));
        ASSERT_LT(g, std::sqrt(12.0));
        sum += g;
        sq += g * g;
    }
    const double mean = sum / count;
    // For 200000 deviates the mean scatters by about 1 / sqrt(200000) = 0.0022, well inside the
    // tolerance. The seed is fixed, so the outcome is the same on every run.
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(sq / count - mean * mean, 1.0, 0.02);
}

// The value depends on the moment of the call, so only its range can be checked: 0 to 999999, both
// ends allowed.
TEST(SeedFromClock, GivesASeedBelowAMillion) {
    const result<int> seed = seed_from_clock();
    ASSERT_TRUE(seed.ok());
    EXPECT_GE(*seed, 0);
    EXPECT_LE(*seed, 999999);
}

}  // namespace
