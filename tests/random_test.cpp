// The uniform stream and the Gaussian deviates: published vectors, the seed
// derivation with its 32-bit wrap, and the stream's invariants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "random/gauss.h"
#include "random/ranmar.h"
#include "run/params.h"

namespace {

constexpr double two24 = 16777216.0;

std::vector<long> draws_times_2_24(int count) {
    std::vector<long> v;
    for (int i = 0; i < count; ++i) v.push_back(std::lround(static_cast<double>(ran1()) * two24));
    return v;
}

TEST(Ran1, KnownVectorAfterTwentyThousandDraws) {
    seed_ran1(1802, 9373);
    for (int i = 0; i < 20000; ++i) ran1();
    EXPECT_EQ(draws_times_2_24(6),
              (std::vector<long>{6533892, 14220222, 7275067, 6172232, 8354498, 10633180}));
}

TEST(Ran1Fill, SameValuesAsSingleDrawsInAnyMix) {
    // Runs of several lengths, long enough to wrap the lag table many times,
    // alternating with single draws; the known vector still follows.
    for (int seed : {0, 5, 98765}) {
        split_seed(seed);
        std::vector<float> single(25000);
        for (float& v : single) v = ran1();
        split_seed(seed);
        std::vector<float> mixed;
        std::size_t lengths[] = {0, 1, 96, 97, 98, 5000, 3};
        for (std::size_t i = 0; mixed.size() < single.size(); ++i) {
            const std::size_t len =
                std::min(lengths[i % std::size(lengths)], single.size() - mixed.size());
            std::vector<float> run(len);
            ran1_fill(run.data(), len);
            mixed.insert(mixed.end(), run.begin(), run.end());
            if (mixed.size() < single.size()) mixed.push_back(ran1());
        }
        EXPECT_EQ(mixed, single) << seed;
    }
    seed_ran1(1802, 9373);
    std::vector<float> skip(20000);
    ran1_fill(skip.data(), skip.size());
    EXPECT_EQ(draws_times_2_24(6),
              (std::vector<long>{6533892, 14220222, 7275067, 6172232, 8354498, 10633180}));
}

struct split_case {
    int seed;
    std::vector<long> first_three;
};

TEST(Ran1, FirstDrawsAfterSplitSeed) {
    const split_case cases[] = {
        {0, {5790094, 1344571, 2990437}},
        {1, {16137026, 11603567, 5109275}},
    };
    for (const split_case& c : cases) {
        split_seed(c.seed);
        EXPECT_EQ(draws_times_2_24(3), c.first_three) << "seed " << c.seed;
    }
}

TEST(Ran1, EveryDrawIsAMultipleOfTwoToTheMinus24InUnitInterval) {
    split_seed(987654);
    for (int i = 0; i < 200000; ++i) {
        const double scaled = static_cast<double>(ran1()) * two24;
        ASSERT_GE(scaled, 0.0);
        ASSERT_LT(scaled, two24);
        ASSERT_EQ(scaled, std::floor(scaled));
    }
}

// Same stream for both ways of reaching one pair of seeds.
void expect_same_stream(void (*a)(), void (*b)()) {
    a();
    const std::vector<long> first = draws_times_2_24(50);
    b();
    EXPECT_EQ(draws_times_2_24(50), first);
}

TEST(SplitSeed, SeedAndNegationGiveTheSameStream) {
    expect_same_stream([] { split_seed(12345); }, [] { split_seed(-12345); });
    expect_same_stream([] { split_seed(12345); }, [] { seed_ran1(6963, 16319); });
    expect_same_stream([] { split_seed(5); }, [] { split_seed(-5); });
}

TEST(SplitSeed, WrappedProductDecidesTheStream) {
    // 97 * 30000000 wraps at 32 bits to -1384967296; |that| mod 31329 is
    // 6193, and 33 * 30000000 = 990000000 mod 30082 is 1380.
    expect_same_stream([] { split_seed(30000000); }, [] { seed_ran1(6193, 1380); });
}

TEST(SplitSeed, MostNegativeSeedIsRefusedWithBothLines) {
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the lines go to standard output; let the check see them
            split_seed(INT_MIN);
        },
        testing::ExitedWithCode(1),
        "^The first random number seed must have a value between 0 and 31328.\n"
        "The second seed must have a value between 0 and 30081.\n$");
}

TEST(SeedRan1, OutOfRangeSeedsAreRefused) {
    const int bad[][2] = {{-1, 0}, {31329, 0}, {0, -1}, {0, 30082}};
    for (const auto& b : bad) {
        EXPECT_EXIT(
            {
                dup2(2, 1);
                seed_ran1(b[0], b[1]);
            },
            testing::ExitedWithCode(1), "between 0 and 31328.\nThe second seed")
            << b[0] << " " << b[1];
    }
}

TEST(Ran1, RefusesToDrawBeforeSeeding) {
    EXPECT_EXIT(
        {
            ran1_state.ready = 0;
            ran1();
        },
        testing::ExitedWithCode(1), "^Call the init routine seed_ran1\\(\\) before calling ran1\\(\\).$");
    EXPECT_EXIT(
        {
            ran1_state.ready = 0;
            float v[4];
            ran1_fill(v, 4);
        },
        testing::ExitedWithCode(1), "^Call the init routine seed_ran1\\(\\) before calling ran1\\(\\).$");
}

TEST(Gauss, ConstantsAndFourDrawsPerDeviate) {
    init_gauss(42);
    EXPECT_EQ(gauss_scale, 32767.0);
    EXPECT_EQ(gauss_add, std::sqrt(12.0));
    EXPECT_DOUBLE_EQ(gauss_fac, 5.285960898369937e-05);

    std::vector<float> u;
    for (int i = 0; i < 4; ++i) u.push_back(ran1());
    const float next = ran1();
    init_gauss(42);
    double sum = 0.0;
    for (float x : u) sum += static_cast<double>(x) * 32767.0;
    EXPECT_EQ(gauss(), gauss_fac * sum - gauss_add);
    EXPECT_EQ(ran1(), next);
}

TEST(Gauss, MeanZeroVarianceOneWithinBounds) {
    init_gauss(7);
    const int count = 200000;
    double sum = 0.0;
    double sq = 0.0;
    for (int i = 0; i < count; ++i) {
        const double g = gauss();
        ASSERT_GE(g, -std::sqrt(12.0));
        ASSERT_LT(g, std::sqrt(12.0));
        sum += g;
        sq += g * g;
    }
    const double mean = sum / count;
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(sq / count - mean * mean, 1.0, 0.02);
}

TEST(SeedFromClock, GivesASeedBelowAMillion) {
    run_params.seed = -1;
    seed_from_clock();
    EXPECT_GE(run_params.seed, 0);
    EXPECT_LE(run_params.seed, 999999);
}

}  // namespace
