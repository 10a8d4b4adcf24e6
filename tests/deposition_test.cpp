// What the erosion stage changed, and the deposition mask made from it: the
// change is the final height less the first, for every thread count; the
// library's field carries it in the file's orientation (the peak shift
// included); the mask's picture codes keep its sign around mid-grey; the
// program, the library's arrays and its files agree, as Pillow reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/pool.h"
#include "hevrit/hevrit.h"
#include "output/mask_layers.h"
#include "portable_field.h"
#include "synthesis/erosion.h"
#include "synthesis/mesh.h"
#include "test_support.h"

using namespace hevrit;

namespace {

run_options threads(int n) {
    run_options o;
    o.threads = n;
    return o;
}

// Has Pillow open the picture and print each sample with repr, whose digits read back to the same
// double, so callers can compare exactly. A failing script is recorded as a test failure and gives
// only the samples that could be parsed.
std::vector<double> pillow_samples(const std::filesystem::path& path) {
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(' '.join(repr(float(p)) for p in im.getdata()))\n";
    const run_result r = run_command({"/usr/bin/python3", "-c", script, path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// One run without recording gives the reference heights; runs with recording on 1 and 4 threads
// must then match it, and match each other in the change.
TEST(ErosionChange, IsTheFinalHeightLessTheFirstForEveryThreadCount) {
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrap" : "wrapoff");
        const int n = 96;
        const auto count = static_cast<std::size_t>(n * n);
        std::vector<float> plain = portable_field(n);
        worker_pool one(1);
        ASSERT_TRUE(erode_field(height_view{plain.data(), 1, n}, wrap, {}, one));
        std::vector<float> first_change;
        for (const int t : {1, 4}) {
            std::vector<float> m = portable_field(n);
            const std::vector<float> start = portable_field(n);
            // The filler 7 makes a sample that the stage never wrote stand out in the comparison
            // below.
            std::vector<float> change(count, 7.0f);
            worker_pool pool(t);
            silent_sink quiet;
            ASSERT_TRUE(
                erode_field(height_view{m.data(), 1, n}, wrap, {}, pool, quiet, change.data()));
            std::size_t cut = 0, laid = 0;
            for (std::size_t k = 0; k < count; ++k) {
                // Recording the change leaves the heights as they are.
                ASSERT_EQ(m[k], plain[k]) << k;
                // The expected change is subtracted in double and rounded to float once, and
                // equality is exact.
                ASSERT_EQ(change[k], static_cast<float>(static_cast<double>(m[k]) -
                                                        static_cast<double>(start[k])))
                    << k;
                cut += change[k] < 0.0f;
                laid += change[k] > 0.0f;
            }
            // Keeps the test from passing on a field that hardly changed: of 9216 samples more
            // than 460 must be lowered and more than 92 raised.
            EXPECT_GT(cut, count / 20);
            EXPECT_GT(laid, count / 100);
            // The first thread count's change is the reference for the next one, anew for each
            // wrap setting.
            if (first_change.empty())
                first_change = change;
            else
                EXPECT_EQ(change, first_change);
        }
    }
}

TEST(DepositionMask, PicturesKeepTheSignAroundMidGrey) {
    mask_settings m;
    m.n = 8;
    m.side = 8;
    sample_terms t;
    std::uint32_t last = 0;
    // The changes must stay in ascending order, since last checks that the codes never fall from
    // one to the next.
    for (const double c : {-1.0, -0.1, -1.0 / 32, -1e-6, 0.0, 1e-6, 1.0 / 32, 0.1, 1.0}) {
        t.change = c;
        const std::uint32_t code = layer_code(mask_layer::deposition, t, m);
        // The layer's value is the change itself, unscaled; only the picture code is mapped around
        // mid-grey.
        EXPECT_EQ(layer_value(mask_layer::deposition, t, m), c);
        if (c == 0.0) {
            EXPECT_EQ(code, 32768u);
        }
        if (c == 1.0 / 32) {
            // 1/32 lies halfway between mid-grey and white: 0.75 * 65535 = 49151.25, which gives
            // 49151.
            EXPECT_EQ(code, 49151u);  // three quarters of 65535
        }
        // The sign is asked of the code only beyond 1e-3. For 1e-6 either way the order and the
        // value are checked, as so small a change may share mid-grey's code.
        if (c < -1e-3) {
            EXPECT_LT(code, 32768u);
        }
        if (c > 1e-3) {
            EXPECT_GT(code, 32768u);
        }
        EXPECT_GE(code, last) << c;
        last = code;
    }
    EXPECT_FALSE(needs_flow(mask_layer::deposition));
}

// Mirrors the command line of the agreement test: size 80, seed 12, erosion on, and the deposition
// mask in two file forms. Change one and the other must follow.
settings deposition_settings(const std::filesystem::path& prefix) {
    settings s;
    s.mesh_size = 80;
    s.seed = 12;
    s.erode = erosion_options{};
    s.mask_prefix = prefix.string();
    s.mask_files = {{mask_layer::deposition, true}, {mask_layer::deposition, false}};
    return s;
}

// The program, the arrays and the files are made with different thread counts (3, 2, 3 and 1), so
// their agreement also shows that the count does not matter.
TEST(DepositionMask, LibraryFieldArraysAndFilesAgreeWithTheProgram) {
    scratch_dir program;
    ASSERT_EQ(run_hevrit({"-m", "80", "-s", "12", "-erode", "-masks", "m-", "-layers",
                          "deposition.tif,deposition", "-threads", "3"},
                         program.path())
                  .status,
              0);
    scratch_dir lib;
    settings s = deposition_settings(lib / "m-");
    const result<field> f = generate_field(s, threads(2));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->erosion_change.size(), f->samples.size());
    const result<masks> m = compute_masks(*f, s, threads(3));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->deposition, f->erosion_change);
    const std::vector<double> values = pillow_samples(program / "m-deposition.tif");
    ASSERT_EQ(values.size(), f->erosion_change.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(values[k], static_cast<double>(f->erosion_change[k])) << k;
    // The result converts to true on failure, hence ASSERT_FALSE. The files are then compared byte
    // for byte with the program's.
    ASSERT_FALSE(write_masks(*f, s, threads(1)));
    EXPECT_EQ(read_file(lib / "m-deposition.png"), read_file(program / "m-deposition.png"));
    EXPECT_EQ(read_file(lib / "m-deposition.tif"), read_file(program / "m-deposition.tif"));

    // Without the change there is nothing to show.
    field bare = *f;
    // The settings still ask for deposition here, so compute_masks has to refuse the field as bad
    // input.
    bare.erosion_change.clear();
    const result<masks> refused = compute_masks(bare, s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.err().kind, error_kind::bad_input);
    // Erosion stays on, but with slope as the only mask asked for, the field comes back without a
    // recorded change.
    s.mask_files = {{mask_layer::slope, false}};
    const result<field> without = generate_field(s);
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->erosion_change.empty());
}

// Two fields differ only in the peak's place. The shift is read from where their peaks ended up
// and must carry the heights and the changes alike.
TEST(DepositionMask, FollowsThePeakShiftAsTheHeightsDo) {
    scratch_dir dir;
    settings s = deposition_settings(dir / "m-");
    const result<field> plain = generate_field(s);
    s.peak = peak_place{0.25f, 0.75f};
    const result<field> moved = generate_field(s);
    ASSERT_TRUE(plain && moved);
    const int n = s.mesh_size;
    // The shift that moved the peak moves every sample and every change.
    const int dl = moved->peak_line - plain->peak_line;
    const int dp = moved->peak_position - plain->peak_position;
    // With no shift each sample would be compared with its own place, and the test would show
    // nothing.
    ASSERT_TRUE(dl != 0 || dp != 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const auto from = static_cast<std::size_t>(i * n + j);
            const auto to = static_cast<std::size_t>(((i + dl + n) % n) * n + (j + dp + n) % n);
            ASSERT_EQ(moved->samples[to], plain->samples[from]);
            ASSERT_EQ(moved->erosion_change[to], plain->erosion_change[from]);
        }
}

}  // namespace
