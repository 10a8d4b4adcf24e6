// The erosion step's passes over a range of lines, as a program holding the
// field in slabs runs them: slab by slab they must give the whole field's
// bits, for slabs of any size (one line, a block and a half, the rest).
#include "synthesis/erosion_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"
#include "torus_waves.h"

using namespace hevrit;

namespace {

constexpr int side = 50;

// Line ranges covering [0, side): whole, one line then a block and a half
// then the rest, and slabs of seven lines.
std::vector<std::vector<std::pair<int, int>>> splits() {
    std::vector<std::pair<int, int>> sevens;
    for (int x = 0; x < side; x += 7) sevens.push_back({x, std::min(side, x + 7)});
    return {{{0, side}}, {{0, 1}, {1, 25}, {25, side}}, sevens};
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A field with rivers: its heights, its receivers' drained area.
struct drained {
    std::vector<float> h;
    std::vector<float> area;
    bool wrap;

    drainage::grid grid() { return {h.data(), 1, side, wrap}; }
};

drained make(bool wrap) {
    drained d{torus_waves(side, 11, 0.05), {}, wrap};
    worker_pool pool(1);
    const drainage::grid g = d.grid();
    const drainage::outlets out = drainage::outlets::of(g);
    std::vector<std::uint32_t> receiver(g.count());
    drainage::carve_depressions(g, out, receiver.data(), pool);
    drainage::steepest_receivers(g, out, receiver.data(), pool);
    d.area.resize(g.count());
    drainage::drainage_area(side, wrap, receiver.data(), d.area.data(), 1, pool);
    return d;
}

constexpr float threshold = 20.0f;

std::vector<std::uint32_t> nearest_by_slabs(drained& d,
                                            const std::vector<std::pair<int, int>>& slabs) {
    const drainage::grid g = d.grid();
    const auto un = static_cast<std::size_t>(side);
    std::vector<std::uint32_t> nearest(g.count());
    for (const auto& [x0, x1] : slabs)
        erosion::nearest_in_lines(g, d.area.data(), threshold, x0, x1, nearest.data());
    // The columns go the same way, taken out and put back as a transpose
    // between slab holders would.
    for (const auto& [y0, y1] : slabs) {
        const auto width = static_cast<std::size_t>(y1 - y0);
        std::vector<std::uint32_t> columns(width * un);
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t j = 0; j < width; ++j)
                columns[j * un + x] = nearest[x * un + static_cast<std::size_t>(y0) + j];
        erosion::nearest_in_columns(side, d.wrap, y0, y1 - y0, columns.data());
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t j = 0; j < width; ++j)
                nearest[x * un + static_cast<std::size_t>(y0) + j] = columns[j * un + x];
    }
    return nearest;
}

TEST(ErosionPasses, SlabsGiveTheWholeFieldsBits) {
    worker_pool pool(3);
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrap" : "no wrap");
        drained whole = make(wrap);
        const std::vector<float> start = whole.h;
        const drainage::grid wg = whole.grid();
        const drainage::outlets out = drainage::outlets::of(wg);
        const double critical = 8.0 / side;

        std::vector<float> scratch(wg.count());
        erosion::diffuse(wg, out, 0.05, critical, scratch.data(), pool);
        const std::vector<float> diffused = whole.h;
        EXPECT_FALSE(same_bits(diffused, start));

        whole.h = start;
        std::vector<std::uint32_t> nearest(wg.count());
        erosion::nearest_channel(wg, whole.area.data(), threshold, nearest.data(), pool);
        const erosion::floors f{threshold, 0.5, critical, 0.5, -1.0f};
        erosion::wear_floors(wg, out, whole.area.data(), nearest.data(), f, pool);
        const std::vector<float> floored = whole.h;
        EXPECT_FALSE(same_bits(floored, start));

        whole.h = start;
        erosion::sink_border(wg, -1.0f, pool);
        const std::vector<float> sunk = whole.h;
        EXPECT_EQ(same_bits(sunk, start), wrap);

        for (const auto& slabs : splits()) {
            SCOPED_TRACE(slabs.size());
            drained d = make(wrap);
            const drainage::grid g = d.grid();
            // Every slab reads the heights before any is written back.
            std::vector<std::vector<float>> parts;
            for (const auto& [x0, x1] : slabs) {
                parts.emplace_back(static_cast<std::size_t>((x1 - x0) * side));
                erosion::diffuse_lines(g, out, 0.05, critical, x0, x1, parts.back().data());
            }
            for (std::size_t i = 0; i < slabs.size(); ++i)
                std::copy(parts[i].begin(), parts[i].end(), d.h.begin() + slabs[i].first * side);
            EXPECT_TRUE(same_bits(d.h, diffused));

            d.h = start;
            const std::vector<std::uint32_t> near = nearest_by_slabs(d, slabs);
            EXPECT_EQ(near, nearest);
            for (const auto& [x0, x1] : slabs)
                erosion::wear_floors_lines(g, out, d.area.data(), near.data(), f, x0, x1);
            EXPECT_TRUE(same_bits(d.h, floored));

            d.h = start;
            for (const auto& [x0, x1] : slabs) erosion::sink_border_lines(g, -1.0f, x0, x1);
            EXPECT_TRUE(same_bits(d.h, sunk));
        }
    }
}

// The nearest channel is the nearest by Euclidean distance, the short way
// round a periodic field: checked against every channel sample in turn.
TEST(ErosionPasses, NearestChannelIsTheNearest) {
    worker_pool pool(2);
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrap" : "no wrap");
        drained d = make(wrap);
        const drainage::grid g = d.grid();
        std::vector<std::uint32_t> nearest(g.count());
        erosion::nearest_channel(g, d.area.data(), threshold, nearest.data(), pool);
        auto d2 = [&](std::size_t a, std::size_t b) {
            const int dx = erosion::axis_gap(static_cast<int>(a / side), static_cast<int>(b / side),
                                             side, wrap);
            const int dy = erosion::axis_gap(static_cast<int>(a % side), static_cast<int>(b % side),
                                             side, wrap);
            return dx * dx + dy * dy;
        };
        std::size_t channels = 0;
        for (std::size_t c = 0; c < g.count(); ++c) channels += d.area[c] >= threshold;
        ASSERT_GT(channels, 0u);
        for (std::size_t k = 0; k < g.count(); ++k) {
            ASSERT_NE(nearest[k], drainage::unvisited);
            ASSERT_GE(d.area[nearest[k]], threshold);
            int best = d2(k, nearest[k]);
            for (std::size_t c = 0; c < g.count(); ++c)
                if (d.area[c] >= threshold) best = std::min(best, d2(k, c));
            ASSERT_EQ(d2(k, nearest[k]), best) << "sample " << k;
        }
    }
}

}  // namespace
