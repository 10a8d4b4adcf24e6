// The erosion passes over lines spread over processes give the whole
// field's bits: run under mpiexec with any number of processes, each case
// runs one step's passes one after the other on the whole field (rank 0)
// and over the processes (split evenly, and rotated with a process of one
// line and one of none), and compares every pass's output sample by sample.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/pool.h"
#include "distributed/depression_cuts.h"
#include "distributed/erosion.h"
#include "line_split.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/erosion_passes.h"

namespace {

using namespace hevrit;
using namespace hevrit::testing_lines;

// Smooth hills with long valleys (waves over the field, periodic so that a
// wrapped field has no seam) and a little hash noise for pits and ties:
// channels that cross many lines, and a relief steep enough for the creep's
// limit.
std::vector<float> hills(int n, std::uint32_t seed) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un);
    const double tau = 6.283185307179586;
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t y = 0; y < un; ++y) {
            const double u = tau * static_cast<double>(x) / n;
            const double v = tau * static_cast<double>(y) / n;
            std::uint32_t h = static_cast<std::uint32_t>(x * un + y) * 2654435761u ^ seed;
            h ^= h >> 15;
            h *= 2246822519u;
            h ^= h >> 13;
            const double noise = static_cast<double>(h % 1024u) / 1024.0;
            z[x * un + y] =
                static_cast<float>(std::sin(u) * std::cos(2 * v) + 0.6 * std::sin(3 * u + v) +
                                   0.3 * std::cos(5 * v - 2 * u) + 0.02 * noise);
        }
    return z;
}

// A valley running the length of the lines and back again and again (its
// river crosses every boundary between processes many times), on a plateau
// falling gently towards line 0.
std::vector<float> serpent(int n) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un);
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t y = 0; y < un; ++y) z[x * un + y] = 1.0f + 0.001f * static_cast<float>(x);
    const std::vector<std::size_t> path = serpent_path(n);
    for (std::size_t t = 0; t < path.size(); ++t)
        z[path[t]] = 0.9f - 0.8f * static_cast<float>(t) / static_cast<float>(path.size());
    return z;
}

struct erosion_case {
    std::string field;
    int n;
    bool wrap;
};

// The values of one array at every stage, as bits (so -0 and +0 differ).
template <class T>
std::size_t differing(const std::vector<T>& a, const std::vector<T>& b) {
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < a.size(); ++k) wrong += std::memcmp(&a[k], &b[k], sizeof(T)) != 0;
    return wrong;
}

// The arrays of one step, whole field.
struct step_arrays {
    std::vector<float> h, area, sediment;
    std::vector<std::uint32_t> receiver, nearest;
};

// The constants the passes run with, from the field's range as the stage
// takes them.
struct step_constants {
    double kappa = 0.00667;
    double critical = 0.0;
    erosion::incision cut{};
    erosion::floors floor{};
    float lo = 0.0f;
};

step_constants constants_of(const std::vector<float>& z, int n, bool wrap) {
    step_constants c;
    float lo = z[0], hi = z[0];
    for (float v : z) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    c.lo = lo;
    const double range = static_cast<double>(hi) - lo;
    c.critical = 8.0 * range / n;
    const double threshold = 0.02 * n * n;
    c.cut = {0.2, threshold, 1.0, hi};
    c.floor = {static_cast<float>(threshold), 0.5, c.critical, 0.3,
               wrap ? drainage::float_above(lo) : lo};
    return c;
}

// A sediment to start from: a little everywhere, as a step leaves it.
std::vector<float> passing_sediment(std::size_t count) {
    std::vector<float> s(count);
    for (std::size_t k = 0; k < count; ++k) s[k] = 0.001f * static_cast<float>(k % 7);
    return s;
}

// The whole field's passes, one after the other, each stage kept.
std::vector<step_arrays> whole_step(const std::vector<float>& z, int n, bool wrap,
                                    const step_constants& c) {
    const std::size_t count = z.size();
    worker_pool one(1);
    std::vector<step_arrays> stages;
    step_arrays a;
    a.h = z;
    a.sediment = passing_sediment(count);
    a.area.assign(count, 0.0f);
    a.receiver.assign(count, 0);
    a.nearest.assign(count, 0);
    const drainage::grid g{a.h.data(), 1, n, wrap};
    const drainage::outlets out = drainage::outlets::of(g);
    std::vector<float> scratch(count);
    erosion::diffuse(g, out, c.kappa, c.critical, scratch.data(), one);
    drainage::steepest_receivers(g, out, a.receiver.data(), one, erosion::receiver_weight);
    drainage::drainage_area(n, wrap, a.receiver.data(), a.area.data(), 1, one);
    stages.push_back(a);
    std::vector<std::uint32_t> order(count);
    const std::size_t ordered = drainage::upstream_order(n, wrap, a.receiver.data(), order.data());
    for (std::size_t i = 0; i < ordered; ++i)
        erosion::solve(g, a.receiver.data(), a.area.data(), a.sediment.data(), c.cut, order[i]);
    stages.push_back(a);
    // The passage as the stage makes it on one thread: downstream, donors
    // before receivers, each passing what it holds (never below nothing)
    // and keeping it over its area.
    for (std::size_t i = ordered; i-- > 0;) {
        const std::uint32_t k = order[i];
        const std::uint32_t r = a.receiver[k] & drainage::index_mask;
        const float q = std::max(a.sediment[k], 0.0f);
        if (r != k) a.sediment[r] += q;
        a.sediment[k] = static_cast<float>(static_cast<double>(q) / static_cast<double>(a.area[k]));
    }
    stages.push_back(a);
    erosion::nearest_channel(g, a.area.data(), c.floor.threshold, a.nearest.data(), one);
    erosion::wear_floors(g, out, a.area.data(), a.nearest.data(), c.floor, one);
    stages.push_back(a);
    erosion::sink_border(g, c.lo, one);
    stages.push_back(a);
    return stages;
}

const char* const stage_names[] = {"creep, receivers and area", "solve", "sediment passage",
                                   "nearest channel and floors", "border"};

TEST(DistributedErosion, EveryPassGivesTheWholeFieldsBitsForEverySplit) {
    const std::vector<erosion_case> cases = {
        {"hills", 5, false},  {"hills", 16, true}, {"hills", 31, false},   {"hills", 64, true},
        {"hills", 67, false}, {"hills", 97, true}, {"serpent", 64, false}, {"serpent", 67, true},
    };
    const int p = ranks_here();
    const int rank = rank_here();
    for (const erosion_case& ec : cases) {
        const int n = ec.n;
        const std::vector<float> z = ec.field == "serpent" ? serpent(n) : hills(n, 99u);
        step_constants c = constants_of(z, n, ec.wrap);
        // The serpent's valley is kept whole by a creep too slow to fill
        // it in, so that its river runs the whole way.
        if (ec.field == "serpent") {
            c.kappa = 1e-6;
            c.critical = 10.0;
        }
        const std::vector<step_arrays> want =
            rank == 0 ? whole_step(z, n, ec.wrap, c) : std::vector<step_arrays>{};
        // The fixture must exercise the passes: the floors wear land down
        // and the border sinks.
        if (rank == 0 && n >= 31) {
            EXPECT_GT(differing(want[3].h, want[2].h), 0u) << ec.field << " " << n << ": no floor";
            if (!ec.wrap) {
                EXPECT_GT(differing(want[4].h, want[3].h), 0u) << n << ": no border";
            }
        }
        for (const auto& [how, s] :
             {std::pair{"even", even_split(n, p)}, std::pair{"rotated", rotated_split(n, p)}}) {
            const auto& [first, count] = s[static_cast<std::size_t>(rank)];
            const line_layout layout = gather_layout(n, ec.wrap, first, count);
            line_field<float> h(n), area(n), sediment(n), scratch(n);
            line_field<std::uint32_t> receiver(n), nearest(n);
            const std::vector<float> start = passing_sediment(z.size());
            put_lines(z, n, first, count, h);
            put_lines(start, n, first, count, sediment);
            const height_range range = range_of_lines(layout, h);
            const drainage::outlets out{ec.wrap, n, range.lo};
            // Gathers the own lines of a line field.
            auto whole = [&](const auto& field) {
                using T = std::remove_cvref_t<decltype(field[0])>;
                std::vector<T> own;
                for (std::int64_t t = 0; t < count; ++t) {
                    const T* line = field.line((first + t) % n);
                    own.insert(own.end(), line, line + n);
                }
                return gather_lines(s, n, own);
            };
            std::vector<step_arrays> got;
            auto keep = [&] {
                got.push_back(
                    {whole(h), whole(area), whole(sediment), whole(receiver), whole(nearest)});
            };
            diffuse_distributed(layout, h, out, c.kappa, c.critical, scratch);
            receivers_distributed(layout, h, out, receiver);
            const int area_rounds = area_distributed(layout, receiver, area);
            keep();
            const int solve_rounds = solve_distributed(layout, h, receiver, area, sediment, c.cut);
            keep();
            const int pass_rounds = pass_sediment_distributed(layout, receiver, area, sediment);
            keep();
            nearest_distributed(layout, h, area, c.floor.threshold, nearest);
            // The columns taken two at a time, in many rounds (some
            // processes' last ones empty), give the same channels.
            line_field<std::uint32_t> banded(n);
            nearest_distributed(layout, h, area, c.floor.threshold, banded, 2);
            const std::vector<std::uint32_t> in_bands = whole(banded), at_once = whole(nearest);
            wear_floors_distributed(layout, h, out, area, nearest, c.floor);
            keep();
            sink_border_distributed(layout, h, c.lo);
            keep();
            if (rank != 0) continue;
            const std::string what = ec.field + " " + std::to_string(n) +
                                     (ec.wrap ? " wrapped, " : " unwrapped, ") + how + " over " +
                                     std::to_string(p);
            EXPECT_EQ(range.lo, c.lo) << what;
            EXPECT_EQ(differing(in_bands, at_once), 0u) << what << ": nearest in bands of 2";
            for (std::size_t i = 0; i < want.size(); ++i) {
                const std::string at = what + ", after the " + stage_names[i];
                EXPECT_EQ(differing(got[i].h, want[i].h), 0u) << at << ": heights";
                EXPECT_EQ(differing(got[i].receiver, want[i].receiver), 0u) << at << ": receivers";
                EXPECT_EQ(differing(got[i].area, want[i].area), 0u) << at << ": areas";
                EXPECT_EQ(differing(got[i].sediment, want[i].sediment), 0u) << at << ": sediment";
                if (i >= 3) {
                    EXPECT_EQ(differing(got[i].nearest, want[i].nearest), 0u) << at << ": nearest";
                }
            }
            // The serpent's river crosses the boundaries again and again:
            // the walks must have gone on over many rounds.
            if (ec.field == "serpent" && p > 1) {
                EXPECT_GT(area_rounds, 3) << what;
                EXPECT_GT(solve_rounds, 3) << what;
                EXPECT_GT(pass_rounds, 3) << what;
            }
        }
    }
}

TEST(DistributedErosion, TheStageGivesErodeFieldsBitsForEverySplit) {
    struct stage_case {
        int n;
        bool wrap;
        int steps;
        double amount;
    };
    const std::vector<stage_case> cases = {
        {5, false, 2, 1.0}, {31, true, 3, 1.0},  {64, false, 3, 1.0},
        {67, true, 2, 2.0}, {97, false, 2, 0.5}, {96, true, 2, 1.0},
    };
    const int p = ranks_here();
    const int rank = rank_here();
    for (const stage_case& sc : cases) {
        const int n = sc.n;
        const std::vector<float> z = hills(n, 7u);
        erosion_settings es;
        es.steps = sc.steps;
        es.amount = sc.amount;
        std::vector<float> want = z, want_change(z.size());
        if (rank == 0) {
            worker_pool one(1);
            silent_sink quiet;
            ASSERT_TRUE(
                erode_field({want.data(), 1, n}, sc.wrap, es, one, quiet, want_change.data()));
            EXPECT_GT(differing(want, z), 0u) << n;
        }
        for (const auto& [how, s] :
             {std::pair{"even", even_split(n, p)}, std::pair{"rotated", rotated_split(n, p)}}) {
            const auto& [first, count] = s[static_cast<std::size_t>(rank)];
            const line_layout layout = gather_layout(n, sc.wrap, first, count);
            line_field<float> h(n);
            put_lines(z, n, first, count, h);
            std::vector<float> change(layout.own_samples());
            distributed_pit_cut pits(n);
            auto cut = [&](const line_layout& l, const line_field<float>& f,
                           const drainage::outlets& out, const line_field<std::uint32_t>& receiver,
                           bool) { return cut_depressions_distributed(l, f, out, receiver, pits); };
            ASSERT_TRUE(erode_lines(layout, h, es, cut, change.data()));
            std::vector<float> own;
            for (std::int64_t t = 0; t < count; ++t) {
                const float* line = h.line((first + t) % n);
                own.insert(own.end(), line, line + n);
            }
            const std::vector<float> got = gather_lines(s, n, own);
            const std::vector<float> got_change = gather_lines(s, n, change);
            if (rank != 0) continue;
            const std::string what = std::to_string(n) + (sc.wrap ? " wrapped, " : " unwrapped, ") +
                                     how + " over " + std::to_string(p);
            EXPECT_EQ(differing(got, want), 0u) << what << ": heights";
            EXPECT_EQ(differing(got_change, want_change), 0u) << what << ": change";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return run_mpi_tests(argc, argv);
}
