// The masks: each layer on small hand-made fields with known answers (a
// plane, a V valley, a closed bowl, a periodic field), the splat weights,
// and the program's mask files as Pillow reads them: orientation against
// the heightfield, the peak shift and the shared edge, the same bytes for
// every thread count, the library's arrays, the refusals and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hevrit/hevrit.h"
#include "output/line_source.h"
#include "output/mask_layers.h"
#include "test_support.h"

using namespace hevrit;

namespace {

constexpr double pi = 3.14159265358979323846;

mask_settings small_settings(int n, bool wrap, double relief = 1.0) {
    mask_settings m;
    m.n = n;
    m.side = n;
    m.wrap = wrap;
    m.relief = relief;
    m.river_area = 0.001;
    m.rock_slope = 45.0;
    m.snow_height = 0.8;
    m.sand_wetness = 2.0;
    return m;
}

// Heights of an n x n field from a function of (line, position).
template <class F>
std::vector<float> field_of(int n, F f) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            h[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
              static_cast<std::size_t>(j)] = static_cast<float>(f(i, j));
    return h;
}

// The terms of every sample, line after line.
std::vector<sample_terms> all_terms(const std::vector<float>& h, int n, const flow_field* flow,
                                    const mask_settings& m) {
    std::vector<sample_terms> out;
    std::vector<sample_terms> line;
    for (int i = 0; i < n; ++i) {
        line_terms(whole_field(h.data(), n), flow, m, i, line);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// A V valley of side 8 whose floor runs along position 2 down to line 0:
// every line drains sideways into the floor, the floor into line 0.
// Heights in eighths: |j - 2| across, 1/8 per line along.
double valley(int i, int j) {
    return (std::abs(j - 2) + 0.125 * i) / 8.0;
}

// The drained area of the valley: a floor sample of line i (1..6) takes its
// own line's six interior samples and every line above it; the outlet of
// the floor on line 0 takes all of that; a side sample takes those farther
// from the floor on its line.
double valley_area(int i, int j) {
    if (i == 0 || i == 7 || j == 0 || j == 7) return j == 2 && i == 0 ? 37.0 : 1.0;
    if (j == 2) return 6.0 * (7 - i);
    if (j == 1) return 1.0;
    return 7.0 - j;
}

// A closed bowl of side 9: outlets at 0.5 on the border, a rim at 1 on
// lines and positions 1 and 7, and inside it a hollow down to 0.25.
double bowl(int i, int j) {
    if (i == 0 || i == 8 || j == 0 || j == 8) return 0.5;
    if (i == 1 || i == 7 || j == 1 || j == 7) return 1.0;
    return 0.25 + 0.0625 * (std::abs(i - 4) + std::abs(j - 4));
}

bool inside_rim(int i, int j) {
    return i >= 2 && i <= 6 && j >= 2 && j <= 6;
}

// A mask file as Pillow reads it: its mode, size and samples (each pixel's
// channels in turn), line after line.
struct pillow_image {
    std::string mode;
    int width = 0, height = 0;
    std::vector<double> samples;
    std::string error;
};

pillow_image read_with_pillow(const std::filesystem::path& path) {
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "im.load()\n"
        "out = [im.mode, str(im.size[0]), str(im.size[1])]\n"
        "for p in im.getdata():\n"
        "    out.extend(repr(float(c)) for c in (p if isinstance(p, tuple) else (p,)))\n"
        "print(' '.join(out))\n";
    const run_result r = run_command({"/usr/bin/python3", "-c", script, path.string()});
    pillow_image im;
    if (r.status != 0) {
        im.error = r.err;
        return im;
    }
    std::istringstream in(r.out);
    in >> im.mode >> im.width >> im.height;
    for (double v; in >> v;) im.samples.push_back(v);
    return im;
}

// Writes a hand-made field as a 32-bit float TIFF for -from.
void write_fixture(const std::filesystem::path& path, int n, const std::vector<float>& h) {
    settings s;
    s.mesh_size = n;
    s.format = file_format::tif;
    s.name = path.string();
    field f;
    f.side = n;
    f.samples = h;
    ASSERT_FALSE(write_field(f, s));
}

run_options threads(int n) {
    run_options o;
    o.threads = n;
    return o;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(MaskLayers, APlaneHasOneSlopeAndNoCurvature) {
    // Rise per sample across lines (a) and along them (b), the relief, and
    // the slope that gives; the border samples' one-sided differences see
    // the same plane.
    struct plane {
        double a, b, relief, degrees;
    };
    const plane planes[] = {
        {1.0 / 16, 0.0, 16.0, 45.0},
        {0.0, 1.0 / 16, 16.0, 45.0},
        {3.0 / 64, 1.0 / 16, 16.0, std::atan(1.25) * 180.0 / pi},
        {1.0 / 32, 0.0, 1.0, std::atan(1.0 / 32) * 180.0 / pi},
    };
    const int n = 8;
    for (const plane& p : planes) {
        SCOPED_TRACE(p.degrees);
        const std::vector<float> h =
            field_of(n, [&](int i, int j) { return 0.25 + p.a * i + p.b * j; });
        const mask_settings m = small_settings(n, false, p.relief);
        for (const sample_terms& t : all_terms(h, n, nullptr, m)) {
            // The rise toward the next line and along the line, each in
            // its own direction.
            EXPECT_EQ(t.gy, p.a * p.relief);
            EXPECT_EQ(t.gx, p.b * p.relief);
            EXPECT_NEAR(slope_degrees(t), p.degrees, 1e-9);
            EXPECT_EQ(t.laplacian, 0.0);
        }
    }
    // A level field that wraps: no slope anywhere, and the middle code of
    // the curvature picture.
    const std::vector<float> level = field_of(5, [](int, int) { return 0.5; });
    for (const sample_terms& t : all_terms(level, 5, nullptr, small_settings(5, true))) {
        EXPECT_EQ(slope_degrees(t), 0.0);
        EXPECT_EQ(layer_code(mask_layer::curvature, t, small_settings(5, true)), 32768u);
    }
}

TEST(MaskLayers, CurvatureWrapsAroundTheBorderLikeTheField) {
    // One raised sample at the corner of a wrapping field: its four
    // neighbours across the border see it, each gaining one unit of
    // Laplacian; without wrap the corner is one-sided and those across
    // the border see nothing.
    const int n = 6;
    const std::vector<float> h = field_of(n, [](int i, int j) { return i == 0 && j == 0 ? 1 : 0; });
    const std::vector<sample_terms> wrapped = all_terms(h, n, nullptr, small_settings(n, true));
    auto at = [n](const std::vector<sample_terms>& t, int i, int j) {
        return t[static_cast<std::size_t>(i * n + j)].laplacian;
    };
    EXPECT_EQ(at(wrapped, 0, 0), -4.0);
    for (const auto& [i, j] : {std::pair{0, 1}, {1, 0}, {0, n - 1}, {n - 1, 0}})
        EXPECT_EQ(at(wrapped, i, j), 1.0) << i << " " << j;
    EXPECT_EQ(at(wrapped, n - 1, n - 1), 0.0);
    const std::vector<sample_terms> cut = all_terms(h, n, nullptr, small_settings(n, false));
    EXPECT_EQ(at(cut, 0, n - 1), 0.0);
    EXPECT_EQ(at(cut, n - 1, 0), 0.0);
}

TEST(MaskLayers, AValleyDrainsAlongItsFloorAndItsRiverIsTheAreaThreshold) {
    const int n = 8;
    const std::vector<float> h = field_of(n, valley);
    worker_pool pool(3);
    const flow_field flow = compute_flow(field_lines(h.data(), n, n), false, pool);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const auto k = static_cast<std::size_t>(i * n + j);
            EXPECT_EQ(flow.area[k], valley_area(i, j)) << i << " " << j;
            EXPECT_EQ(flow.depth[k], 0.0f) << i << " " << j;
        }
    // Rivers: exactly the samples draining at least the threshold, here
    // 18 samples (a floor sample's area), the floor from line 4 to the
    // outlet.
    mask_settings m = small_settings(n, false);
    m.river_area = 18.0 / 64.0;
    const std::vector<sample_terms> t = all_terms(h, n, &flow, m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const sample_terms& s = t[static_cast<std::size_t>(i * n + j)];
            const bool river = j == 2 && i <= 4;
            EXPECT_EQ(river_value(s, m), river ? 1.0 : 0.0) << i << " " << j;
            EXPECT_EQ(layer_code(mask_layer::rivers, s, m), river ? 255u : 0u);
            EXPECT_EQ(river_value(s, m) > 0.0, s.area >= 18.0);
        }
}

TEST(MaskLayers, AClosedBowlHoldsItsLakeAndTheWaterLevelAddsToIt) {
    const int n = 9;
    const std::vector<float> h = field_of(n, bowl);
    worker_pool pool(2);
    const flow_field flow = compute_flow(field_lines(h.data(), n, n), false, pool);
    // All the water reaches the border: the outlets drain every sample.
    double outlets = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i == 0 || i == n - 1 || j == 0 || j == n - 1)
                outlets += flow.area[static_cast<std::size_t>(i * n + j)];
    EXPECT_EQ(outlets, 81.0);
    struct level {
        double water;
        bool border_wet;  // the border, at 0.5, lies under the water level
    };
    for (const level& l : {level{0.0, false}, level{0.4, false}, level{0.6, true}}) {
        SCOPED_TRACE(l.water);
        mask_settings m = small_settings(n, false);
        m.water = l.water;
        const std::vector<sample_terms> t = all_terms(h, n, &flow, m);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const sample_terms& s = t[static_cast<std::size_t>(i * n + j)];
                const bool border = i == 0 || i == n - 1 || j == 0 || j == n - 1;
                // The hollow fills to its rim at 1; the water level adds
                // its own depth over the border.
                const double depth = inside_rim(i, j)         ? 1.0 - bowl(i, j)
                                     : border && l.border_wet ? l.water - 0.5
                                                              : 0.0;
                EXPECT_NEAR(water_depth(s, m), depth, 1e-5) << i << " " << j;
                EXPECT_EQ(layer_code(mask_layer::lakes, s, m), depth > 0.0 ? 255u : 0u)
                    << i << " " << j;
            }
    }
}

TEST(MaskLayers, APeriodicFieldDrainsToItsLowestSample) {
    settings s;
    s.mesh_size = 32;
    s.seed = 3;
    const result<field> f = generate_field(s);
    ASSERT_TRUE(f);
    std::size_t lowest = 0;
    for (std::size_t k = 1; k < f->samples.size(); ++k)
        if (f->samples[k] < f->samples[lowest]) lowest = k;
    worker_pool pool(4);
    const flow_field flow = compute_flow(field_lines(f->samples.data(), 32, 32), true, pool);
    EXPECT_EQ(flow.area[lowest], 1024.0f);
    // Without wrap the water leaves at the border instead.
    const flow_field cut = compute_flow(field_lines(f->samples.data(), 32, 32), false, pool);
    double border = 0.0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            if (i == 0 || i == 31 || j == 0 || j == 31)
                border += cut.area[static_cast<std::size_t>(i * 32 + j)];
    EXPECT_EQ(border, 1024.0);
}

TEST(MaskLayers, SplatWeightsAddUpTo255AndFollowTheirThresholds) {
    const mask_settings m = small_settings(64, true);
    auto terms = [](double h, double gx, double gy, double area) {
        sample_terms t;
        t.h = h;
        t.gx = gx;
        t.gy = gy;
        t.area = area;
        return t;
    };
    struct ground {
        const char* what;
        sample_terms t;
        int channel;  // the one that takes all 255: rock, grass, sand, snow
    };
    const ground cases[] = {
        {"a cliff", terms(0.3, 3.0, 0.0, 1.0), 0},
        {"a dry low meadow", terms(0.3, 0.2, 0.1, 1.0), 1},
        {"a wet valley floor", terms(0.3, 0.01, 0.0, 4000.0), 2},
        {"a high plateau", terms(0.95, 0.01, 0.0, 1.0), 3},
    };
    for (const ground& g : cases) {
        SCOPED_TRACE(g.what);
        const std::array<std::uint8_t, 4> w = splat_weights(g.t, m, true);
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(w[c], static_cast<int>(c) == g.channel ? 255 : 0) << c;
    }
    // Mixtures on the ramps still add up to 255, and at the snow line
    // ground facing the top of the picture holds more snow.
    for (double h = 0.7; h <= 0.9; h += 0.01)
        for (double gy : {-0.6, 0.0, 0.6}) {
            const std::array<std::uint8_t, 4> w = splat_weights(terms(h, 0.5, gy, 30.0), m, true);
            EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 255) << h << " " << gy;
        }
    const std::array<std::uint8_t, 4> top = splat_weights(terms(0.79, 0.0, 0.5, 1.0), m, true);
    const std::array<std::uint8_t, 4> bottom = splat_weights(terms(0.79, 0.0, -0.5, 1.0), m, true);
    EXPECT_GT(top[3], bottom[3]);
}

// The valley through the program: -from a float TIFF, without wrap, read
// back by Pillow. The rivers lie on position 2 from line 0 down, where the
// heightfield has its floor, and the exact flow values are the areas.
TEST(MaskRuns, TheValleysRiverLiesWhereTheHeightfieldHasItsFloor) {
    scratch_dir dir;
    write_fixture(dir / "valley.tif", 8, field_of(8, valley));
    const run_result r =
        run_hevrit({"-from", "valley.tif", "-wrapoff", "-t", "tif", "-n", "v.tif", "-masks", "v-",
                    "-layers", "rivers,flow.tif", "-rivers", "0.28125"},
                   dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("saving...file written\nrivers mask...file written\nflow values...file "
                         "written\n"),
              std::string::npos)
        << r.out;
    const pillow_image rivers = read_with_pillow(dir / "v-rivers.png");
    ASSERT_EQ(rivers.error, "");
    EXPECT_EQ(rivers.mode, "L");
    ASSERT_EQ(rivers.width, 8);
    ASSERT_EQ(rivers.height, 8);
    const pillow_image flow = read_with_pillow(dir / "v-flow.tif");
    ASSERT_EQ(flow.error, "");
    EXPECT_EQ(flow.mode, "F");
    ASSERT_EQ(flow.samples.size(), 64u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto k = static_cast<std::size_t>(y * 8 + x);
            EXPECT_EQ(rivers.samples[k], x == 2 && y <= 4 ? 255.0 : 0.0) << x << " " << y;
            EXPECT_EQ(flow.samples[k], valley_area(y, x)) << x << " " << y;
        }
}

TEST(MaskRuns, EveryLayerHasThePictureItsReadersExpect) {
    scratch_dir dir;
    const run_result r = run_hevrit({"-m", "48", "-s", "2", "-masks", "m-"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    struct expected {
        const char* file;
        const char* mode;
    };
    const expected files[] = {{"m-flow.png", "I;16B"},    {"m-flow.tif", "F"},
                              {"m-rivers.png", "L"},      {"m-lakes.png", "L"},
                              {"m-slope.png", "I;16B"},   {"m-curvature.png", "I;16B"},
                              {"m-wetness.png", "I;16B"}, {"m-splat.png", "RGBA"}};
    std::set<std::string> names{"output.tga"};
    for (const expected& e : files) {
        SCOPED_TRACE(e.file);
        names.insert(e.file);
        const pillow_image im = read_with_pillow(dir / e.file);
        ASSERT_EQ(im.error, "");
        EXPECT_TRUE(im.mode == e.mode || (std::string(e.mode) == "I;16B" && im.mode == "I"))
            << im.mode;
        EXPECT_EQ(im.width, 48);
        EXPECT_EQ(im.height, 48);
        if (std::string(e.mode) == "RGBA") {
            for (std::size_t k = 0; k + 3 < im.samples.size(); k += 4)
                ASSERT_EQ(im.samples[k] + im.samples[k + 1] + im.samples[k + 2] + im.samples[k + 3],
                          255.0)
                    << k / 4;
        }
    }
    const std::vector<std::string> got = names_in(dir.path());
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), names);
}

// The masks follow the written field: -peak moves them with it, and -edge
// repeats their line and position 0 as it does the field's.
TEST(MaskRuns, PeakAndEdgeShowTheWrittenField) {
    const int n = 64;
    const std::vector<std::string> base = {
        "-m", "64",    "-s",     "3",  "-t",      "tif",
        "-n", "f.tif", "-masks", "m-", "-layers", "slope.tif,curvature.tif,flow.tif"};
    scratch_dir plain, peaked, edged;
    ASSERT_EQ(run_hevrit(base, plain.path()).status, 0);
    ASSERT_EQ(run_hevrit(with(base, {"-peak", "0.25", "0.75"}), peaked.path()).status, 0);
    ASSERT_EQ(run_hevrit(with(base, {"-edge"}), edged.path()).status, 0);
    const pillow_image a = read_with_pillow(plain / "f.tif");
    const pillow_image b = read_with_pillow(peaked / "f.tif");
    ASSERT_EQ(a.samples.size(), 4096u);
    ASSERT_EQ(b.samples.size(), 4096u);
    // The shift: where the peaked field's highest sample came from.
    auto highest = [](const pillow_image& im) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < im.samples.size(); ++k)
            if (im.samples[k] > im.samples[best]) best = k;
        return std::pair{static_cast<int>(best % 64), static_cast<int>(best / 64)};
    };
    const auto [ax, ay] = highest(a);
    const auto [bx, by] = highest(b);
    const int sx = ax - bx, sy = ay - by;
    ASSERT_TRUE(sx != 0 || sy != 0);
    for (const char* layer : {"m-slope.tif", "m-curvature.tif"}) {
        SCOPED_TRACE(layer);
        const pillow_image ma = read_with_pillow(plain / layer);
        const pillow_image mb = read_with_pillow(peaked / layer);
        const pillow_image me = read_with_pillow(edged / layer);
        ASSERT_EQ(mb.samples.size(), 4096u);
        ASSERT_EQ(me.width, n + 1);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const auto from =
                    static_cast<std::size_t>(((y + sy + n) % n) * n + (x + sx + n) % n);
                ASSERT_EQ(mb.samples[static_cast<std::size_t>(y * n + x)], ma.samples[from])
                    << x << " " << y;
            }
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                ASSERT_EQ(me.samples[static_cast<std::size_t>(y * (n + 1) + x)],
                          ma.samples[static_cast<std::size_t>((y % n) * n + x % n)])
                    << x << " " << y;
    }
    const pillow_image fa = read_with_pillow(plain / "m-flow.tif");
    const pillow_image fe = read_with_pillow(edged / "m-flow.tif");
    ASSERT_EQ(fe.width, n + 1);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            ASSERT_EQ(fe.samples[static_cast<std::size_t>(y * (n + 1) + x)],
                      fa.samples[static_cast<std::size_t>((y % n) * n + x % n)]);
}

// Every file the same for every thread count, and the library's arrays
// hold the exact files' values.
TEST(MaskRuns, SameBytesForEveryThreadCountAndTheLibraryAgrees) {
    const std::vector<std::string> args = {"-m",
                                           "150",
                                           "-s",
                                           "5",
                                           "-erode",
                                           "-c",
                                           "-water",
                                           "0.2",
                                           "-masks",
                                           "m-",
                                           "-layers",
                                           "flow,flow.tif,rivers,lakes,lakes.tif,slope,curvature,"
                                           "wetness,wetness.tif,splat"};
    scratch_dir one;
    ASSERT_EQ(run_hevrit(with(args, {"-threads", "1"}), one.path()).status, 0);
    const std::vector<std::string> names = names_in(one.path());
    ASSERT_EQ(names.size(), 11u);
    for (const char* threads : {"3", "8"}) {
        scratch_dir many;
        ASSERT_EQ(run_hevrit(with(args, {"-threads", threads}), many.path()).status, 0);
        ASSERT_EQ(names_in(many.path()), names);
        for (const std::string& name : names)
            EXPECT_EQ(read_file(many / name), read_file(one / name)) << name << " " << threads;
    }
    settings s;
    s.mesh_size = 150;
    s.seed = 5;
    s.erode = erosion_options{};
    s.craters = true;
    s.water = 0.2;
    const result<field> f = generate_field(s, threads(4));
    ASSERT_TRUE(f);
    const result<masks> m = compute_masks(*f, s, threads(2));
    ASSERT_TRUE(m);
    struct layer {
        const char* file;
        const std::vector<float>& values;
    };
    for (const layer& l : {layer{"m-flow.tif", m->flow}, layer{"m-lakes.tif", m->lakes},
                           layer{"m-wetness.tif", m->wetness}}) {
        SCOPED_TRACE(l.file);
        const pillow_image im = read_with_pillow(one / l.file);
        ASSERT_EQ(im.samples.size(), l.values.size());
        for (std::size_t k = 0; k < l.values.size(); ++k)
            ASSERT_EQ(im.samples[k], static_cast<double>(l.values[k])) << k;
    }
    // And the library writes the program's files.
    scratch_dir lib;
    s.mask_prefix = (lib / "m-").string();
    s.mask_files = {{mask_layer::splat, false}, {mask_layer::rivers, false}};
    ASSERT_FALSE(write_masks(*f, s, threads(3)));
    EXPECT_EQ(read_file(lib / "m-splat.png"), read_file(one / "m-splat.png"));
    EXPECT_EQ(read_file(lib / "m-rivers.png"), read_file(one / "m-rivers.png"));
}

TEST(MaskRuns, RefusalsComeBeforeAnyWork) {
    struct refusal {
        std::vector<std::string> args;
        std::string out;
    };
    const refusal cases[] = {
        {{"-masks", "m-", "-layers", "slope,rocks"},
         "-layers: no layer is called \"rocks\"; the layers are flow, rivers, lakes, slope, "
         "curvature, wetness, deposition and splat\n"},
        {{"-masks", "m-", "-layers", "slope.jpg"},
         "-layers: slope.jpg: the file types are .png and .tif\n"},
        {{"-masks", "m-", "-layers", "splat.tif"},
         "-layers: the splat map is an RGBA picture: give splat or splat.png\n"},
        {{"-masks", "m-", "-layers", "deposition"},
         "-layers: the erosion stage does not record what it lays down, so there is no "
         "deposition layer to write\n"},
        {{"-layers", "slope"}, "-layers: the layers are written with -masks <prefix>\n"},
        {{"-masks", "m-", "-edge", "-wrapoff"},
         "-masks: with -wrapoff the shared edge of -edge is not the field's continuation, so "
         "the masks cannot follow it; leave out one of them\n"},
        {{"-masks", "m-", "-layers", "slope", "-n", "m-slope.png"},
         "-masks: m-slope.png would be written twice; every file needs a name of its own\n"},
        {{"-masks", "m-", "-layers", "slope,slope"},
         "-masks: m-slope.png would be written twice; every file needs a name of its own\n"},
        {{"-masks", "m-", "-rivers", "0"},
         "-rivers: the drained share of the field's area must lie above 0 and at most 1\n"},
        {{"-masks", "m-", "-rivers", "1.5"},
         "-rivers: the drained share of the field's area must lie above 0 and at most 1\n"},
        {{"-masks", "m-", "-riverwidth", "-0.01"},
         "-riverwidth: the widest river's share of the field's side must lie from 0 to 0.05\n"},
        {{"-masks", "m-", "-riverwidth", "0.06"},
         "-riverwidth: the widest river's share of the field's side must lie from 0 to 0.05\n"},
        {{"-masks", "m-", "-splat", "90", "0.8", "2"},
         "-splat: the rock slope is in degrees, above 0 and below 90\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        scratch_dir dir;
        const run_result r = run_hevrit(with({"-m", "16", "-s", "1"}, c.args), dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    // A missing argument is a usage error.
    scratch_dir dir;
    const run_result r = run_hevrit({"-m", "16", "-masks"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage_report);
}

TEST(MaskRuns, WriteFailuresGiveTheMessageAndLeaveNothingUnderTheFailingName) {
    struct failure {
        const char* what;
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> files;
    };
    const failure failures[] = {
        {"missing folder",
         {"-m", "16", "-s", "1", "-masks", "no/such/m-"},
         "Couldn't open flow mask file: No such file or directory\n",
         {"output.tga"}},
        // A file-size limit: the heightfield and the small rivers mask fit,
        // the exact slopes do not; what was put under its name before the
        // failing file stays, as with the pictures.
        {"file too large",
         {"bash", "-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\"", hevrit_binary(), "-m",
          "200", "-s", "1", "-t", "pg8", "-masks", "m-", "-layers", "rivers,slope.tif"},
         "Couldn't write slope values file: File too large\n",
         {"m-rivers.png", "output.pgm"}},
    };
    for (const failure& c : failures) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const run_result r = c.args.front() == "bash" ? run_command(c.args, dir.path())
                                                      : run_hevrit(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(names_in(dir.path()), c.files);
    }
}

namespace {

// A V valley of side n as valley() above, its floor along position c.
double wide_valley(int n, int c, int i, int j) {
    return (std::abs(j - c) + 0.125 * i) / n;
}

// Its drained areas: the floor of line i (1..n-2) takes the n - 2 interior
// samples of its own line and every line above it, the floor's outlet on
// line 0 all of them; a side sample takes those farther from the floor on
// its line; the border drains only itself.
double wide_valley_area(int n, int c, int i, int j) {
    if (i == 0 || i == n - 1 || j == 0 || j == n - 1)
        return j == c && i == 0 ? 1.0 + (n - 2.0) * (n - 2.0) : 1.0;
    if (j == c) return (n - 2.0) * (n - 1.0 - i);
    return j < c ? j : n - 1.0 - j;
}

// The widened rivers worked out sample by sample from the areas: a sample
// is on a river when a sample draining at least the threshold lies within
// half of max(1, width sqrt(A)) of it, wrapped or not.
std::vector<bool> rivers_by_hand(const std::vector<double>& area, int n, bool wrap,
                                 double threshold, double width) {
    std::vector<bool> on(area.size(), false);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double a = area[static_cast<std::size_t>(i * n + j)];
            if (a < threshold) continue;
            const double w = std::max(1.0, width * std::sqrt(a));
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y) {
                    int dx = std::abs(x - i), dy = std::abs(y - j);
                    if (wrap) {
                        dx = std::min(dx, n - dx);
                        dy = std::min(dy, n - dy);
                    }
                    if (4.0 * (dx * dx + dy * dy) <= w * w)
                        on[static_cast<std::size_t>(x * n + y)] = true;
                }
        }
    return on;
}

}  // namespace

TEST(RiverWidth, DiscsAroundRiverSamplesFollowTheBorderRule) {
    // One river sample at a corner of a 12 x 12 field: its disc wraps to
    // the far lines and positions on a torus, and is cut at the border
    // without wrap; a river too small to widen stays one sample.
    const int n = 12;
    struct disc_case {
        const char* what;
        bool wrap;
        double area;
        double width;
        int marked;  // samples on the river
    };
    // Five wide: the 5 x 5 square but its corners; cut to lines 0..2 and
    // positions 0..3 at the border. 36 samples lie below the threshold.
    const disc_case cases[] = {
        {"five wide, wrapped", true, 100.0, 0.5, 21},
        {"five wide, at the border", false, 100.0, 0.5, 11},
        {"below the threshold", true, 36.0, 0.5, 0},
        {"below one sample", true, 100.0, 0.05, 1},
    };
    worker_pool pool(3);
    for (const disc_case& c : cases) {
        SCOPED_TRACE(c.what);
        mask_settings m = small_settings(n, c.wrap);
        m.river_area = 50.0 / (n * n);
        m.river_width = c.width;
        flow_field f;
        f.area.assign(n * n, 1.0f);
        f.area[1] = static_cast<float>(c.area);  // line 0, position 1
        std::vector<double> area(f.area.begin(), f.area.end());
        const std::vector<bool> want =
            rivers_by_hand(area, n, c.wrap, m.river_area * n * n, c.width);
        widen_rivers(f, m, pool);
        ASSERT_EQ(f.river.size(), area.size());
        int marked = 0;
        for (std::size_t k = 0; k < area.size(); ++k) {
            EXPECT_EQ(f.river[k] != 0, want[k]) << k / n << " " << k % n;
            marked += f.river[k] != 0;
        }
        EXPECT_EQ(marked, c.marked);
    }
}

TEST(RiverWidth, AValleysRiverWidensTowardsItsOutlet) {
    const int n = 64, c = 20;
    const std::vector<float> h = field_of(n, [&](int i, int j) { return wide_valley(n, c, i, j); });
    worker_pool pool(4);
    flow_field flow = compute_flow(field_lines(h.data(), n, n), false, pool);
    std::vector<double> area(flow.area.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const auto k = static_cast<std::size_t>(i * n + j);
            ASSERT_EQ(flow.area[k], wide_valley_area(n, c, i, j)) << i << " " << j;
            area[k] = flow.area[k];
        }
    mask_settings m = small_settings(n, false);
    m.river_area = 620.0 / (n * n);  // the floor from line 53 down
    m.river_width = 0.05;
    widen_rivers(flow, m, pool);
    const std::vector<bool> want = rivers_by_hand(area, n, false, 620.0, 0.05);
    const std::vector<sample_terms> t = all_terms(h, n, &flow, m);
    auto across = [&](int i) {
        int w = 0;
        for (int j = 0; j < n; ++j) w += river_value(t[static_cast<std::size_t>(i * n + j)], m) > 0;
        return w;
    };
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_EQ(river_value(t[k], m) > 0.0, want[k]) << k / n << " " << k % n;
    // One sample where it starts, three near the outlet (0.05 sqrt(3782)).
    EXPECT_EQ(across(53), 1);
    EXPECT_EQ(across(2), 3);
    EXPECT_EQ(across(54), 0);
    // Without a width the rivers are exactly the threshold.
    m.river_width = 0.0;
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_EQ(river_value(t[k], m) > 0.0, t[k].area >= 620.0);
}

TEST(RiverWidth, TheProgramWritesTheWidenedRivers) {
    const int n = 64, c = 20;
    scratch_dir dir;
    write_fixture(dir / "valley.tif", n,
                  field_of(n, [&](int i, int j) { return wide_valley(n, c, i, j); }));
    const run_result r =
        run_hevrit({"-from", "valley.tif", "-wrapoff", "-t", "tif", "-n", "v.tif", "-masks", "v-",
                    "-layers", "rivers", "-rivers", "0.1513671875", "-riverw", "0.05"},
                   dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const pillow_image rivers = read_with_pillow(dir / "v-rivers.png");
    ASSERT_EQ(rivers.error, "");
    ASSERT_EQ(rivers.samples.size(), static_cast<std::size_t>(n * n));
    std::vector<double> area(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            area[static_cast<std::size_t>(i * n + j)] = wide_valley_area(n, c, i, j);
    const std::vector<bool> want = rivers_by_hand(area, n, false, 620.0, 0.05);
    // The file's line y, position x is the field's line y, position x.
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(rivers.samples[k], want[k] ? 255.0 : 0.0) << k / n << " " << k % n;
}
