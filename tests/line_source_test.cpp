// The column-range fetch of the line sources: a window of positions shows
// the same samples as the whole line does, wrapping at the east border as
// the shared edge does, for any start and length.
#include "output/line_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace hevrit;

TEST(LineSource, WindowsShowTheirPositionsOfTheWholeLine) {
    // A 5 x 5 field with a distinct value everywhere: 10 * line + position.
    constexpr std::int64_t n = 5;
    std::vector<float> samples(n * n);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j)
            samples[static_cast<std::size_t>(i * n + j)] = static_cast<float>(10 * i + j);
    const field_lines lines(samples.data(), n, n + 1);

    const struct {
        std::int64_t first, count;
    } windows[] = {{0, 6}, {0, 1}, {2, 3}, {3, 3}, {4, 2}, {5, 1}, {6, 4}, {1, 12}};
    const std::int64_t wanted[] = {4, 0, 5};  // line 5 of the shared edge is line 0
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << "first " << w.first << " count " << w.count);
        constexpr std::size_t stride = 16;
        std::vector<float> out(3 * stride, -1.0f);
        lines.get_window(wanted, w.first, w.count, out.data(), stride);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::int64_t p = 0; p < w.count; ++p) {
                const float want = static_cast<float>(10 * (wanted[k] % n) + (w.first + p) % n);
                EXPECT_EQ(out[k * stride + static_cast<std::size_t>(p)], want)
                    << "line " << wanted[k] << " position " << p;
            }
        // Nothing past the window is touched.
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t p = static_cast<std::size_t>(w.count); p < stride; ++p)
                EXPECT_EQ(out[k * stride + p], -1.0f);
    }
}
