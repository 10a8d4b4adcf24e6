// The fast number text of the two text formats against printf itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "output/text.h"

using namespace hevrit;

namespace {

std::string fixed5(float v) {
    char buf[max_number_text];
    return std::string(buf, put_fixed5_text(buf, v));
}

std::string printf_fixed5(float v) {
    char buf[128];
    const int len = std::snprintf(buf, sizeof buf, "%1.5f ", static_cast<double>(v));
    return std::string(buf, static_cast<std::size_t>(len));
}

std::string unsigned_text(std::uint64_t v) {
    char buf[max_number_text];
    return std::string(buf, put_unsigned_text(buf, v));
}

std::string printf_unsigned(std::uint64_t v) {
    char buf[64];
    const int len = std::snprintf(buf, sizeof buf, "%lu ", static_cast<unsigned long>(v));
    return std::string(buf, static_cast<std::size_t>(len));
}

TEST(FixedText, KnownValues) {
    EXPECT_EQ(fixed5(0.0f), "0.00000 ");
    EXPECT_EQ(fixed5(1.0f), "1.00000 ");
    EXPECT_EQ(fixed5(0.5f), "0.50000 ");
    EXPECT_EQ(fixed5(-0.0f), "-0.00000 ");
    // 1/64 = 0.015625 exactly: a tie, rounded to even.
    EXPECT_EQ(fixed5(0.015625f), "0.01562 ");
    EXPECT_EQ(fixed5(3.0f / 64.0f), "0.04688 ");
}

TEST(FixedText, MatchesPrintfOnSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float v : {inf, -inf, nan, -nan, std::numeric_limits<float>::max(),
                    -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                    -std::numeric_limits<float>::denorm_min(), -0.000004f, -0.000006f, -1.5f,
                    99999.99f, 1.0e10f, 9.0e15f, 1.0e16f, 3.0e30f})
        EXPECT_EQ(fixed5(v), printf_fixed5(v)) << v;
}

TEST(FixedText, MatchesPrintfOnEveryTieAndItsNeighbours) {
    // The only floats in [0, 1] exactly halfway between two five-decimal
    // values are the odd multiples of 1/64; check them and the floats
    // next to them, and the floats next to every k / 100000 + 0.000005.
    for (int k = 1; k < 128; k += 2) {
        const float tie = static_cast<float>(k) / 64.0f;
        for (float v : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 2.0f)})
            ASSERT_EQ(fixed5(v), printf_fixed5(v)) << v;
    }
    for (int k = 0; k < 100000; ++k) {
        const float mid = static_cast<float>((k + 0.5) / 100000.0);
        for (float v : {mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 2.0f)})
            ASSERT_EQ(fixed5(v), printf_fixed5(v)) << v;
    }
}

TEST(FixedText, MatchesPrintfOnManyFloats) {
    // Every 2^-24 step of [0, 1) is a possible sample; a stride that is
    // prime to the grid visits all digit patterns, and random bit patterns
    // cover the whole float range.
    for (std::uint32_t m = 0; m <= (1u << 24); m += 997) {
        const float v = static_cast<float>(m) / 16777216.0f;
        ASSERT_EQ(fixed5(v), printf_fixed5(v)) << v;
    }
    std::mt19937 gen(7);
    for (int i = 0; i < 200000; ++i) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
        ASSERT_EQ(fixed5(v), printf_fixed5(v)) << v;
    }
}

TEST(UnsignedText, MatchesPrintf) {
    for (std::uint64_t v = 0; v <= 65535; ++v) ASSERT_EQ(unsigned_text(v), printf_unsigned(v));
    for (std::uint64_t v : {std::uint64_t{4294967295u}, std::numeric_limits<std::uint64_t>::max()})
        EXPECT_EQ(unsigned_text(v), printf_unsigned(v));
}

}  // namespace
