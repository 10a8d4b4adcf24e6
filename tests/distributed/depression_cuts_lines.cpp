// The depression cuts over lines spread over processes give breach_pits'
// heights on the whole field: run under mpiexec with any number of
// processes, each hand-made field is cut on rank 0 as a whole and over the
// processes (split evenly, and rotated with a process of one line and one
// of none), and compared sample by sample.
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
#include "synthesis/pit_cuts.h"

namespace {

using namespace hevrit;
using namespace hevrit::testing_lines;

float noise_at(std::size_t k, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(k) * 2654435761u ^ seed;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h % 4096u) / 4096.0f;
}

// Distance along lines on a torus or a plane.
double line_distance(double a, double b, int n, bool wrap) {
    const double d = std::fabs(a - b);
    return wrap ? std::min(d, n - d) : d;
}

// One deep bowl over the middle of the field, its rim at 0.4 n from the
// centre, so its pit's flood spans most lines (three slabs and more), with
// noise for many small pits inside and outside it; a wrapped field's sea is
// one sample in the corner, outside the rim.
std::vector<float> bowl(int n, bool wrap) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un);
    const double c = n / 2.0;
    const double rim = 0.4 * n;
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t y = 0; y < un; ++y) {
            const double d = std::hypot(static_cast<double>(x) - c, static_cast<double>(y) - c);
            const double h = d < rim ? d / rim : 1.0 - (d - rim) / n;
            z[x * un + y] = static_cast<float>(h + 0.05 * noise_at(x * un + y, 3u));
        }
    if (wrap) z[0] = -1.0f;
    return z;
}

// A basin around sample (0, n/2) of a torus, across the seam between line
// n - 1 and line 0, whose only way out is the sea just past its rim on the
// far side of the seam.
std::vector<float> seam(int n, bool) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un);
    const double rim = n / 4.0;
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t y = 0; y < un; ++y) {
            const double d = std::hypot(line_distance(static_cast<double>(x), 0.0, n, true),
                                        static_cast<double>(y) - n / 2.0);
            const double h = d < rim ? d / rim : 1.0 + 0.1 * (d - rim) / n;
            z[x * un + y] = static_cast<float>(h + 0.01 * noise_at(x * un + y, 5u));
        }
    z[static_cast<std::size_t>(n - static_cast<int>(rim) - 2) * un + un / 2] = -1.0f;
    return z;
}

// Noise alone: pits everywhere, their floods meeting across every boundary.
std::vector<float> noise(int n, bool) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un);
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = noise_at(k, 11u);
    return z;
}

// Terraces of equal heights (many ties, broken by index) with noise on
// every fourth line.
std::vector<float> terraces(int n, bool) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> z(un * un);
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t y = 0; y < un; ++y)
            z[x * un + y] = static_cast<float>((x * 7 + y * 3) % 5) * 0.25f +
                            (x % 4 == 0 ? noise_at(x * un + y, 17u) : 0.0f);
    return z;
}

struct cut_case {
    std::string field;
    std::vector<float> (*make)(int, bool);
    int n;
    bool wrap;
};

std::size_t differing(const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < a.size(); ++k) wrong += std::memcmp(&a[k], &b[k], 4) != 0;
    return wrong;
}

std::size_t sum_over_processes(std::size_t v) {
    unsigned long long in = v, all = 0;
    MPI_Allreduce(&in, &all, 1, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    return static_cast<std::size_t>(all);
}

TEST(DistributedPitCuts, BreachGivesTheWholeFieldsHeightsForEverySplit) {
    const std::vector<cut_case> cases = {
        {"bowl", bowl, 31, false},        {"bowl", bowl, 64, true},
        {"bowl", bowl, 97, false},        {"seam", seam, 32, true},
        {"seam", seam, 67, true},         {"noise", noise, 37, false},
        {"noise", noise, 64, true},       {"noise", noise, 5, true},
        {"terraces", terraces, 41, true}, {"terraces", terraces, 40, false},
    };
    const int p = ranks_here();
    const int rank = rank_here();
    std::size_t undone = 0;
    for (const cut_case& cc : cases) {
        const int n = cc.n;
        const std::vector<float> z = cc.make(n, cc.wrap);
        const drainage::grid whole{const_cast<float*>(z.data()), 1, n, cc.wrap};
        const drainage::outlets out = drainage::outlets::of(whole);
        std::vector<float> want = z;
        bool want_all = true;
        if (rank == 0) {
            worker_pool one(1);
            const drainage::grid g{want.data(), 1, n, cc.wrap};
            std::vector<std::uint32_t> receiver(z.size()), mark(z.size()), parent(z.size());
            ASSERT_GT(drainage::steepest_receivers(g, out, receiver.data(), one), 0u);
            pit_cuts::breach_scratch scratch;
            want_all = pit_cuts::breach_pits(g, out, receiver.data(), mark.data(), parent.data(),
                                             scratch, one);
            EXPECT_GT(differing(want, z), 0u) << cc.field << " " << n;
        }
        for (const auto& [how, s] :
             {std::pair{"even", even_split(n, p)}, std::pair{"rotated", rotated_split(n, p)}}) {
            const auto& [first, count] = s[static_cast<std::size_t>(rank)];
            const line_layout layout = gather_layout(n, cc.wrap, first, count);
            line_field<float> h(n);
            put_lines(z, n, first, count, h);
            line_field<std::uint32_t> receiver(n);
            receivers_distributed(layout, h, out, receiver);
            distributed_pit_cut cut(n);
            pit_cut_counts counts;
            const bool all = cut.breach(layout, h, out, receiver, &counts);
            std::vector<float> own;
            for (std::int64_t t = 0; t < count; ++t) {
                const float* line = h.line((first + t) % n);
                own.insert(own.end(), line, line + n);
            }
            const std::vector<float> got = gather_lines(s, n, own);
            undone += sum_over_processes(counts.undone);
            const std::string what = cc.field + " " + std::to_string(n) +
                                     (cc.wrap ? " wrapped, " : " unwrapped, ") + how + " over " +
                                     std::to_string(p);
            // Every pit has a way down now.
            receivers_distributed(layout, h, out, receiver);
            pit_cut_counts again;
            EXPECT_TRUE(cut.breach(layout, h, out, receiver, &again)) << what;
            EXPECT_EQ(sum_over_processes(again.pits), 0u) << what << ": pits left";
            if (rank != 0) continue;
            EXPECT_EQ(all, want_all) << what;
            EXPECT_EQ(differing(got, want), 0u) << what;
            // Floods of the bowl's and the seam's pits reach other
            // processes' lines wherever there are two that hold lines.
            if (p > 1 && std::string(how) == "even" && cc.field != "noise" && n > 8) {
                EXPECT_GT(counts.crossing, 0u) << what;
            }
        }
    }
    // Somewhere a crossing flood's cut must have met floods already run.
    if (p > 1 && rank == 0) {
        EXPECT_GT(undone, 0u);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return hevrit::testing_lines::run_mpi_tests(argc, argv);
}
