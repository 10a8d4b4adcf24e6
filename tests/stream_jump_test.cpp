// Jumping the stream ahead: skip(d) leaves the stream exactly where d draws
// would, from fresh and from used states, across the lag table's wrap, the
// switch between replay and powers, and the arithmetic sequence's period.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "random/random_stream.h"
#include "test_support.h"

using namespace hevrit;

namespace {

void take(random_stream& rng, std::uint64_t count) {
    std::vector<float> sink(1 << 16);
    while (count > 0) {
        const std::uint64_t n = count < sink.size() ? count : sink.size();
        rng.fill(sink.data(), static_cast<std::size_t>(n));
        count -= n;
    }
}

std::vector<float> next_draws(random_stream rng, int count) {
    std::vector<float> v(static_cast<std::size_t>(count));
    rng.fill(v.data(), v.size());
    return v;
}

// Two streams in the same state give the same draws from here on; 300 draws
// pass every slot of the lag table three times.
void expect_same_state(const random_stream& got, const random_stream& want) {
    EXPECT_EQ(next_draws(got, 300), next_draws(want, 300));
    EXPECT_EQ(got.current().i97, want.current().i97);
    EXPECT_EQ(got.current().j97, want.current().j97);
    EXPECT_EQ(got.current().c, want.current().c);
}

TEST(StreamSkip, EqualsTheReplayAtManyOffsets) {
    const std::uint64_t offsets[] = {0,     1,        32,      33,       96,       97,      98,
                                     194,   1000,     8191,    8192,     8193,     9700,    65537,
                                     99991, 1u << 20, 3000017, 16777213, 16777214, 40000003};
    for (int seed : {1, 31328, 7654321}) {
        // From the seeded state and from one partway through the table.
        for (std::uint64_t used : {std::uint64_t{0}, std::uint64_t{12345}}) {
            random_stream start = seeded(seed);
            take(start, used);
            for (const std::uint64_t d : offsets) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " used " << used << " d " << d);
                random_stream replayed = start;
                take(replayed, d);
                random_stream jumped = start;
                jumped.skip(d);
                expect_same_state(jumped, replayed);
            }
        }
    }
}

TEST(StreamSkip, SkipsAddUp) {
    // Skips of any sizes in a row land where one skip of their sum does.
    random_stream one = seeded(42);
    one.skip(123456789);
    random_stream parts = seeded(42);
    for (const std::uint64_t d : {100000000u, 5u, 23456000u, 784u}) parts.skip(d);
    expect_same_state(parts, one);
}

TEST(StreamSkip, SingleDrawsAfterASkipContinueTheStream) {
    random_stream replayed = seeded(3);
    take(replayed, 500000);
    random_stream jumped = seeded(3);
    jumped.skip(500000);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(jumped.next(), replayed.next()) << i;
    EXPECT_EQ(jumped.gauss(), replayed.gauss());
}

}  // namespace
