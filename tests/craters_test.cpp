// The crater stage: profile and blend values, which samples one crater
// changes with and without wrap, the order in which a crater's writes build
// on each other, the draws it takes, wide craters, progress dots and
// reproducibility.
#include "synthesis/craters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/pool.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"
#include "synthesis/shaping.h"
#include "test_support.h"

using namespace hevrit;

namespace {

using position = std::pair<int, int>;

std::size_t samples_of(int n) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
}

// A field with a distinct, irregular value at every sample, inside [-1, 1].
field_mesh terrain(int n) {
    field_mesh m;
    EXPECT_TRUE(m.allocate(n));
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            m.height(m.at(x, y)) =
                static_cast<float>(0.9 * std::sin(0.37 * x + 0.71 * y + 0.05 * x * y));
    return m;
}

std::vector<float> real_parts(const field_mesh& m, int n) {
    std::vector<float> v(samples_of(n));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = m.height(k);
    return v;
}

std::set<position> changed(const std::vector<float>& before, const field_mesh& m, int n) {
    std::set<position> s;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            if (m.height(m.at(x, y)) != before[m.at(x, y)]) s.insert({x, y});
    return s;
}

// The disc of radius 3 around (cx, cy), wrapped onto the mesh or clipped.
std::set<position> disc3(int cx, int cy, int n, bool wrap) {
    std::set<position> s;
    for (int dx = -3; dx <= 3; ++dx) {
        for (int dy = -3; dy <= 3; ++dy) {
            if (dx * dx + dy * dy > 9) continue;
            int x = cx + dx;
            int y = cy + dy;
            if (wrap) {
                x = (x % n + n) % n;
                y = (y % n + n) % n;
            } else if (x < 0 || x >= n || y < 0 || y >= n) {
                continue;
            }
            s.insert({x, y});
        }
    }
    return s;
}

// Stamps count craters with draws from rng; the progress text is dropped.
void craters_quietly(field_mesh& m, random_stream& rng, int count, int n, int wrap, double depth,
                     double size, int threads = 1) {
    worker_pool pool(threads);
    recording_sink quiet;
    add_craters({m.heights(), 1, n}, count, wrap != 0, depth, size, rng, pool, quiet);
}

// The centre the next crater will get: the first two draws, x first.
position next_centre(int seed, int n) {
    random_stream rng = seeded(seed);
    const int cx = static_cast<int>(static_cast<double>(rng.next()) * n);
    const int cy = static_cast<int>(static_cast<double>(rng.next()) * n);
    return {cx, cy};
}

// The first seed from 1 on whose first crater lands where wanted says.
template <class Pred>
int seed_where(int n, Pred wanted) {
    for (int seed = 1; seed < 100000; ++seed) {
        const position c = next_centre(seed, n);
        if (wanted(c.first, c.second)) return seed;
    }
    ADD_FAILURE() << "no seed found";
    return 0;
}

// Size scale so small that every radius is the minimum, 3.
constexpr double radius3 = 1e-9;

TEST(CraterShape, ProfileAndBlendValues) {
    EXPECT_DOUBLE_EQ(rim_radius(), 0.5771451900372336);
    EXPECT_DOUBLE_EQ(rim_height(), 0.033358444838321066);

    struct {
        const char* what;
        double value;
        double want;
        double tol;
    } const cases[] = {
        {"profile at the centre", crater_profile(0.0), -0.15, 1e-15},
        {"profile at the rim crest", crater_profile(rim_radius() * rim_radius()), rim_height(),
         1e-15},
        {"profile just outside the crest", crater_profile(rim_radius() * rim_radius() + 1e-12),
         rim_height(), 1e-9},
        {"profile at the edge", crater_profile(1.0), 0.00000437, 0.000000005},
        {"blend at the centre", crater_blend(0.0), 0.00001234, 0.000000005},
        {"blend at radius 0.6", crater_blend(0.36), 0.1, 1e-15},
        {"blend just outside 0.6", crater_blend(0.36 + 1e-12), 0.1, 1e-9},
        {"blend at the edge", crater_blend(1.0), 0.99259, 0.000005},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.value, c.want, c.tol) << c.what;
}

TEST(CraterStamp, RadiusThreeChangesExactlyItsTwentyNineSamples) {
    const int n = 32;
    // A centre at least 3 from every edge, so that the crater lies wholly
    // inside the mesh with and without wrap, and off the diagonal, so that a
    // swap of x and y would show.
    const int seed = seed_where(
        n, [](int x, int y) { return x >= 3 && x <= 28 && y >= 3 && y <= 28 && x != y; });
    for (int wrap : {1, 0}) {
        SCOPED_TRACE("wrap " + std::to_string(wrap));
        field_mesh m = terrain(n);
        const std::vector<float> before = real_parts(m, n);
        const position c = next_centre(seed, n);
        random_stream rng = seeded(seed);
        craters_quietly(m, rng, 1, n, wrap, 1.0, radius3);
        const std::set<position> got = changed(before, m, n);
        EXPECT_EQ(got.size(), 29u);
        EXPECT_EQ(got, disc3(c.first, c.second, n, true));
    }
}

TEST(CraterStamp, AtACornerWrapDecidesWhetherTheCraterCrossesTheEdges) {
    const int n = 16;
    const int seed = seed_where(n, [](int x, int y) { return x == 0 && y == 0; });
    struct {
        int wrap;
        std::size_t count;
    } const cases[] = {{1, 29}, {0, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE("wrap " + std::to_string(c.wrap));
        field_mesh m = terrain(n);
        const std::vector<float> before = real_parts(m, n);
        random_stream rng = seeded(seed);
        craters_quietly(m, rng, 1, n, c.wrap, 1.0, radius3);
        const std::set<position> got = changed(before, m, n);
        EXPECT_EQ(got.size(), c.count);
        EXPECT_EQ(got, disc3(0, 0, n, c.wrap != 0));
    }
}

TEST(CraterStamp, WithoutWrapTheMeansComeOnlyFromInsideSamples) {
    const int n = 16;
    const int seed = seed_where(n, [](int x, int y) { return x == 0 && y == 0; });
    const std::set<position> inside = disc3(0, 0, n, false);
    // Two fields alike on the part of the disc inside the mesh and far apart
    // everywhere else, in particular across the edges.
    field_mesh flat;
    field_mesh walled;
    ASSERT_TRUE(flat.allocate(n));
    ASSERT_TRUE(walled.allocate(n));
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            walled.height(walled.at(x, y)) = inside.count({x, y}) ? 0.0f : 0.9f;
    for (field_mesh* m : {&flat, &walled}) {
        random_stream rng = seeded(seed);
        craters_quietly(*m, rng, 1, n, 0, 1.0, radius3);
    }
    for (const position& p : inside) {
        const std::size_t k = flat.at(p.first, p.second);
        EXPECT_EQ(walled.height(k), flat.height(k)) << p.first << "," << p.second;
    }
}

// The draws of one radius-3 crater replayed from a fresh stream: its centre,
// the sample its local means come from (M = 9 / 5 = 1), how many candidates
// were rejected for lying off the mesh, and the draw that follows.
struct replayed_crater {
    int cx = 0, cy = 0;
    int mx = 0, my = 0;
    int off_mesh = 0;
    float next = 0.0f;
};

replayed_crater replay_radius3(int seed, int n, bool wrap) {
    replayed_crater r;
    random_stream rng = seeded(seed);
    r.cx = static_cast<int>(static_cast<double>(rng.next()) * n);
    r.cy = static_cast<int>(static_cast<double>(rng.next()) * n);
    rng.next();  // the size draw
    for (;;) {
        const int dx = static_cast<int>(static_cast<double>(rng.next()) * 6.0 - 3.0);
        const int dy = static_cast<int>(static_cast<double>(rng.next()) * 6.0 - 3.0);
        if (dx * dx + dy * dy > 9) continue;
        int x = r.cx + dx;
        int y = r.cy + dy;
        if (!wrap && (x < 0 || x >= n || y < 0 || y >= n)) {
            ++r.off_mesh;
            continue;
        }
        r.mx = (x % n + n) % n;
        r.my = (y % n + n) % n;
        break;
    }
    r.next = rng.next();
    return r;
}

// Both offsets of a mean candidate are drawn before it is judged, also when
// the first already puts it off the mesh: the stream after the crater shows
// how many draws it took. The seeds put the crater at a corner, where it
// rejects candidates; several of them, since a skipped draw can by chance
// end the loop at the same place in the stream.
TEST(CraterDraws, EveryCandidateTakesBothDraws) {
    const int n = 16;
    int tried = 0;
    for (int seed = 1; seed < 1000000 && tried < 5; ++seed) {
        const replayed_crater clipped = replay_radius3(seed, n, false);
        if (clipped.cx != 0 || clipped.cy != 0 || clipped.off_mesh == 0) continue;
        ++tried;
        for (bool wrap : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (wrap ? ", wrap" : ", no wrap"));
            const replayed_crater r = replay_radius3(seed, n, wrap);
            field_mesh m = terrain(n);
            random_stream rng = seeded(seed);
            craters_quietly(m, rng, 1, n, wrap, 1.0, radius3);
            EXPECT_EQ(rng.next(), r.next);
        }
    }
    EXPECT_EQ(tried, 5);
}

// Each written sample becomes b * Re + w + (1 - b) * (mean_cur + (Im -
// mean_base) / 1.3), with w from the depth law; the one mean sample is known
// from the replayed draws.
TEST(CraterStamp, EachSampleBlendsTowardsTheSubduedBaseRelief) {
    const int n = 32;
    const double depth_scale = 2.0;
    const int seed =
        seed_where(n, [](int x, int y) { return x >= 3 && x <= 28 && y >= 3 && y <= 28; });
    const replayed_crater r = replay_radius3(seed, n, true);
    field_mesh m = terrain(n);
    const std::vector<float> before = real_parts(m, n);
    random_stream rng = seeded(seed);
    craters_quietly(m, rng, 1, n, 1, depth_scale, radius3);

    const double a = std::pow(3.0 / (0.15 * n + 3.0), 0.9);
    const double d = std::pow(n / 256.0, 0.1);
    const double depth = ((a * depth_scale / 256.0) * d / 0.15) * 80.0;
    const double mean = before[m.at(r.mx, r.my)];  // current and base alike
    for (int dx = -3; dx <= 3; ++dx) {
        for (int dy = -3; dy <= 3; ++dy) {
            if (dx * dx + dy * dy > 9) continue;
            const std::size_t k = m.at(r.cx + dx, r.cy + dy);
            const double v = static_cast<double>(dx * dx + dy * dy) / 3.0 / 3.0;
            const double w = depth * crater_profile(v);
            const double b = crater_blend(v);
            const double old = before[k];
            const float want =
                static_cast<float>(b * old + w + (1.0 - b) * (mean + (old - mean) / 1.3));
            EXPECT_EQ(m.height(k), want) << dx << "," << dy;
        }
    }
}

// On a level field the local means are that level whatever samples they
// come from, so every sample of a large crater can be checked: the disc
// changes by the profile at its distance, nothing outside it changes.
TEST(CraterStamp, ALargeCraterOnALevelFieldFollowsItsProfileEverywhere) {
    const int n = 128;
    const double size = 3.0;  // radii up to 0.15 * 3 * 128 + 3 = 60
    for (int wrap : {0, 1}) {
        SCOPED_TRACE("wrap " + std::to_string(wrap));
        int seed = 1;
        int cx = 0, cy = 0, radius = 0;
        for (; seed < 100000; ++seed) {
            random_stream rng = seeded(seed);
            cx = static_cast<int>(static_cast<double>(rng.next()) * n);
            cy = static_cast<int>(static_cast<double>(rng.next()) * n);
            const double q = static_cast<double>(rng.next()) + 0.1;
            const double s = 0.0001 * size / q / q / q / q;
            radius = static_cast<int>(0.15 * s * n) + 3;
            // Wholly inside for wrap off; across an edge for wrap on.
            const bool inside = cx >= radius && cx + radius < n && cy >= radius && cy + radius < n;
            if (radius >= 35 && 2 * radius < n && inside == (wrap == 0)) break;
        }
        ASSERT_LT(seed, 100000);

        const float level = 0.25f;
        field_mesh m;
        ASSERT_TRUE(m.allocate(n));
        for (std::size_t k = 0; k < samples_of(n); ++k) m.height(k) = level;
        random_stream rng = seeded(seed);
        craters_quietly(m, rng, 1, n, wrap, 1.0, size);

        const double rd = radius;
        const double a = std::pow(rd / (0.15 * n + 3.0), 0.9);
        const double d = std::pow(n / 256.0, 0.1);
        const double depth = ((a / 256.0) * d / 0.15) * 80.0;
        int stamped = 0;
        for (int x = 0; x < n; ++x) {
            for (int y = 0; y < n; ++y) {
                // The offset from the centre, the short way round.
                int dx = ((x - cx) % n + n) % n;
                int dy = ((y - cy) % n + n) % n;
                if (dx > n / 2) dx -= n;
                if (dy > n / 2) dy -= n;
                const double v = static_cast<double>(dx * dx + dy * dy) / rd / rd;
                const float got = m.height(m.at(x, y));
                if (v > 1.0) {
                    EXPECT_EQ(got, level) << x << "," << y;
                    continue;
                }
                ++stamped;
                const double b = crater_blend(v);
                const double w = depth * crater_profile(v);
                const double old = level;
                const float want =
                    static_cast<float>(b * old + w + (1.0 - b) * (old + (old - old) / 1.3));
                EXPECT_EQ(got, want) << x << "," << y;
            }
        }
        EXPECT_GT(stamped, 3000);  // a disc of radius 35 or more
    }
}

// On a one-sample mesh every position of a radius-3 crater is the same
// sample, so the result shows the order and number of the writes: the pairs
// (3,0), (2,2), (2,1), (2,0), (1,1), (1,0) with 4, 4, 8, 4, 4, 4 positions,
// each building on the one before, and the centre last.
TEST(CraterStamp, WritesBuildOnEachOtherInOctantOrderWithTheCentreLast) {
    field_mesh m;
    ASSERT_TRUE(m.allocate(1));
    m.height(0) = 0.0f;
    random_stream rng = seeded(5);
    craters_quietly(m, rng, 1, 1, 1, 1.0, 1.0);  // at N = 1 every radius is 3

    const double a = std::pow(3.0 / (0.15 * 1.0 + 3.0), 0.9);
    const double d = std::pow(1.0 / 256.0, 0.1);
    const double depth = ((a * 1.0 / 256.0) * d / 0.15) * 80.0;
    struct {
        int j, k, times;
    } const pairs[] = {{3, 0, 4}, {2, 2, 4}, {2, 1, 8}, {2, 0, 4}, {1, 1, 4}, {1, 0, 4}, {0, 0, 1}};
    // The field and its means are all 0, so each write is b * Re + w.
    float re = 0.0f;
    for (const auto& p : pairs) {
        const double v = static_cast<double>(p.j * p.j + p.k * p.k) / 3.0 / 3.0;
        const double w = depth * crater_profile(v);
        const double b = crater_blend(v);
        for (int t = 0; t < p.times; ++t)
            re = static_cast<float>(b * re + w + (1.0 - b) * (0.0 + (0.0 - 0.0) / 1.3));
    }
    EXPECT_EQ(m.height(0), re);
}

TEST(CraterStamp, CratersWiderThanTheMeshStayInsideAndFinite) {
    const int n = 8;
    for (int wrap : {1, 0}) {
        SCOPED_TRACE("wrap " + std::to_string(wrap));
        field_mesh m = terrain(n);
        const std::vector<float> before = real_parts(m, n);
        random_stream rng = seeded(99);
        // Radii up to 0.15 * 100 * 8 + 3 = 123 samples on an 8 x 8 mesh, most
        // of them wider than it. (Far larger radii without wrap make the
        // search for inside mean samples very long.)
        craters_quietly(m, rng, 30, n, wrap, 1.0, 100.0);
        for (std::size_t k = 0; k < samples_of(n); ++k) {
            EXPECT_TRUE(std::isfinite(m.height(k))) << k;
        }
        EXPECT_FALSE(changed(before, m, n).empty());
    }
}

TEST(CraterCount, FollowsTheMeshSizeLaw) {
    struct count_case {
        int n;
        double density;
        int count;
    };
    const count_case cases[] = {{64, 1.0, 265},   {128, 1.0, 430},   {256, 1.0, 700},
                                {512, 1.0, 1137}, {1024, 1.0, 1847}, {128, 0.5, 215},
                                {128, -1.0, -430}};
    for (const count_case& c : cases) {
        int count = 0;
        ASSERT_TRUE(crater_count(c.n, c.density, count));
        EXPECT_EQ(count, c.count) << c.n << " " << c.density;
    }
    int count = 0;
    EXPECT_FALSE(crater_count(128, 1e10, count));
    EXPECT_FALSE(crater_count(128, -1e10, count));
    EXPECT_FALSE(crater_count(128, INFINITY, count));
}

TEST(CraterCount, NoCratersStillCopiesTheField) {
    const int n = 8;
    for (int count : {0, -5}) {
        SCOPED_TRACE("count " + std::to_string(count));
        field_mesh m = terrain(n);
        const std::vector<float> before = real_parts(m, n);
        const float first_draw = [] {
            random_stream rng = seeded(3);
            return rng.next();
        }();
        random_stream rng = seeded(3);
        recording_sink cap;
        worker_pool pool(1);
        add_craters(heights_of(m), count, true, 1.0, 1.0, rng, pool, cap);
        EXPECT_EQ(cap.out, "");
        EXPECT_EQ(real_parts(m, n), before);
        EXPECT_EQ(rng.next(), first_draw);  // no draw taken
    }
}

TEST(CraterProgress, OneDotPerThousandCraters) {
    const struct {
        int count;
        const char* dots;
    } cases[] = {{1, ""}, {999, ""}, {1000, "."}, {1999, "."}, {2000, ".."}};
    for (const auto& c : cases) {
        field_mesh m;
        ASSERT_TRUE(m.allocate(1));
        random_stream rng = seeded(11);
        recording_sink cap;
        worker_pool pool(1);
        add_craters(heights_of(m), c.count, true, 1.0, 1.0, rng, pool, cap);
        EXPECT_EQ(cap.out, c.dots) << c.count;
    }
}

// Craters stamped strictly one after another, in the stream's order, from
// the pieces every way of stamping shares: the definition the stage must
// match however it shares out the work.
void craters_one_by_one(field_mesh& m, random_stream& rng, int count, int n, bool wrap,
                        double depth_scale, double size_scale) {
    const std::vector<float> base(m.heights(), m.heights() + samples_of(n));
    auto locate = [&](std::int64_t x, std::int64_t y, std::size_t& k) {
        if (wrap) {
            x = ((x % n) + n) % n;
            y = ((y % n) + n) % n;
        } else if (x < 0 || x >= n || y < 0 || y >= n) {
            return false;
        }
        k = static_cast<std::size_t>(x * n + y);
        return true;
    };
    for (int made = 0; made < count; ++made) {
        const crater_plan c = draw_crater(rng, n, depth_scale, size_scale);
        double sum_cur = 0.0;
        double sum_base = 0.0;
        for (std::int64_t accepted = 0; accepted < c.wanted;) {
            const std::int64_t dx = draw_crater_offset(rng, c.radius);
            const std::int64_t dy = draw_crater_offset(rng, c.radius);
            std::size_t k = 0;
            if (dx * dx + dy * dy > c.radius * c.radius || !locate(c.cx + dx, c.cy + dy, k))
                continue;
            sum_cur += static_cast<double>(m.height(k));
            sum_base += static_cast<double>(base[k]);
            ++accepted;
        }
        const double mean_cur = sum_cur / static_cast<double>(c.wanted);
        const double mean_base = sum_base / static_cast<double>(c.wanted);
        auto update = [&](std::size_t k, double w, double b) {
            m.height(k) = crater_update(m.height(k), base[k], w, b, 1.0 - b, mean_cur, mean_base);
        };
        const double rd = static_cast<double>(c.radius);
        for (std::int64_t j = c.radius; j >= 1; --j) {
            for (std::int64_t k = j; k >= 0; --k) {
                const double v = static_cast<double>(j * j + k * k) / rd / rd;
                if (v > 1.0) continue;
                const double w = c.depth * crater_profile(v);
                const double b = crater_blend(v);
                visit_pair_positions(c.cx, c.cy, j, k, [&](std::int64_t x, std::int64_t y) {
                    std::size_t at = 0;
                    if (locate(x, y, at)) update(at, w, b);
                });
            }
        }
        update(m.at(static_cast<int>(c.cx), static_cast<int>(c.cy)), c.depth * crater_profile(0.0),
               crater_blend(0.0));
    }
}

// Enough craters, wide ones among them, for the stage to stamp many at once
// and to share wide ones out: every thread count gives the field of the
// craters stamped one by one, bit for bit, with and without wrap, also with
// craters wider than the mesh.
TEST(CraterOrder, EveryThreadCountGivesTheOneByOneField) {
    const struct {
        int n;
        int count;
        double size;
    } cases[] = {{512, 1200, 1.0}, {300, 500, 3.0}, {96, 120, 8.0}, {256, 1000, 4.0}};
    for (const auto& c : cases) {
        for (int wrap : {1, 0}) {
            SCOPED_TRACE("N = " + std::to_string(c.n) + ", size " + std::to_string(c.size) +
                         ", wrap " + std::to_string(wrap));
            field_mesh want = terrain(c.n);
            random_stream one = seeded(77);
            craters_one_by_one(want, one, c.count, c.n, wrap != 0, 1.0, c.size);
            const std::vector<float> expected = real_parts(want, c.n);
            const float next_draw = one.next();
            for (int threads : {1, 2, 3, 8, 16}) {
                field_mesh got = terrain(c.n);
                random_stream rng = seeded(77);
                craters_quietly(got, rng, c.count, c.n, wrap, 1.0, c.size, threads);
                EXPECT_TRUE(real_parts(got, c.n) == expected) << threads << " threads";
                EXPECT_EQ(rng.next(), next_draw) << "draws taken, " << threads << " threads";
            }
        }
    }
}

// A crater with more local-mean samples than the stage draws ahead takes
// them in the stream's order once every crater before it is stamped, and the
// craters after it are drawn on: the field is the one-by-one field still.
TEST(CraterOrder, ACraterTooWideToDrawAheadKeepsTheOrder) {
    const int n = 32;
    const double size = 2000.0;
    // The radius of each of the first three craters of a seed.
    auto radii = [&](int seed) {
        random_stream rng = seeded(seed);
        std::vector<std::int64_t> r;
        for (int c = 0; c < 3; ++c) {
            const crater_plan p = draw_crater(rng, n, 1.0, size);
            r.push_back(p.radius);
            if (c == 0 && p.radius >= 40) break;
            if (c == 1 && (p.radius < 2300 || p.radius > 2600)) break;
            for (std::int64_t accepted = 0; accepted < p.wanted;) {
                const std::int64_t dx = draw_crater_offset(rng, p.radius);
                const std::int64_t dy = draw_crater_offset(rng, p.radius);
                if (dx * dx + dy * dy <= p.radius * p.radius) ++accepted;
            }
        }
        return r;
    };
    // Small, then more than 2^20 samples (a radius of 2290 or more), then
    // small.
    int seed = 1;
    for (; seed < 100000; ++seed) {
        const std::vector<std::int64_t> r = radii(seed);
        if (r.size() == 3 && r[2] < 40) break;
    }
    ASSERT_LT(seed, 100000);
    field_mesh want = terrain(n);
    random_stream one = seeded(seed);
    craters_one_by_one(want, one, 3, n, true, 1.0, size);
    const std::vector<float> expected = real_parts(want, n);
    for (int threads : {1, 5}) {
        field_mesh got = terrain(n);
        random_stream rng = seeded(seed);
        craters_quietly(got, rng, 3, n, 1, 1.0, size, threads);
        EXPECT_TRUE(real_parts(got, n) == expected) << threads << " threads";
    }
}

}  // namespace
