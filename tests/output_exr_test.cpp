// The OpenEXR file as independent readers see it: its header through
// OpenEXR's exrheader, its samples through OpenImageIO's oiiotool, exactly
// the heights the field holds (scaled by -heights, rounded to halves by
// -half). The refusal of a pipe is tested with TIFF's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoders.h"
#include "output/exr_writer.h"
#include "test_support.h"

namespace {

// The nearest value with an 11-bit significand, ties to even, with the
// spacing of half precision's subnormals below its smallest normal: what
// a float becomes as a half, within the half range.
float nearest_half(float x) {
    if (x == 0.0f) return x;
    int e = 0;
    std::frexp(x, &e);  // |x| = m 2^e, 0.5 <= m < 1
    const double ulp = std::ldexp(1.0, std::max(e, -13) - 11);
    return static_cast<float>(std::nearbyint(static_cast<double>(x) / ulp) * ulp);
}

// The field values themselves, from a MAT file of the same run.
std::vector<double> field_values(const std::vector<std::string>& options) {
    scratch_dir dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-type", "mat", "-name", "f.mat"});
    const run_result r = run_hevrit(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const picture p = read_mat(read_file(dir / "f.mat"));
    EXPECT_EQ(p.error, "");
    return p.values;  // line after line, as every decoder gives them
}

}  // namespace

TEST(ExrOutput, HeaderAsExrheaderReadsIt) {
    ASSERT_TRUE(hevrit::exr_available());
    struct header_case {
        std::vector<std::string> options;
        std::string channel;
        std::string window;
    };
    const header_case cases[] = {
        {{"-mesh", "20"}, "Y, 32-bit floating-point", "(0 0) - (19 19)"},
        {{"-mesh", "20", "-half"}, "Y, 16-bit floating-point", "(0 0) - (19 19)"},
        {{"-mesh", "1", "-edge"}, "Y, 32-bit floating-point", "(0 0) - (1 1)"},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.channel + " " + c.window);
        scratch_dir dir;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-seed", "3", "-type", "exr", "-name", "f.exr"});
        const run_result r = run_hevrit(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const run_result h = run_command({"exrheader", (dir / "f.exr").string()});
        ASSERT_EQ(h.status, 0) << h.err;
        EXPECT_NE(h.out.find("channels (type chlist):\n    " + c.channel + ", sampling 1 1\n"),
                  std::string::npos)
            << h.out;
        EXPECT_NE(h.out.find("compression (type compression): zip, multi-scanline blocks"),
                  std::string::npos);
        EXPECT_NE(h.out.find("dataWindow (type box2i): " + c.window), std::string::npos);
        EXPECT_NE(h.out.find("displayWindow (type box2i): " + c.window), std::string::npos);
        EXPECT_NE(h.out.find("lineOrder (type lineOrder): increasing y"), std::string::npos);
    }
}

TEST(ExrOutput, SamplesReadBackExactly) {
    // An odd size with a peak shift shows a swapped or shifted line; the
    // heights scale and the halves' rounding are checked against values
    // worked out here from the field itself.
    struct value_case {
        std::vector<std::string> options;
        double low, high;  // -heights; 0 1 when not given
        bool half;
    };
    const value_case cases[] = {
        {{}, 0.0, 1.0, false},
        {{"-heights", "-20", "1500"}, -20.0, 1500.0, false},
        {{"-half"}, 0.0, 1.0, true},
        {{"-half", "-heights", "0", "8848"}, 0.0, 8848.0, true},
    };
    const std::vector<std::string> field = {"-mesh", "37", "-seed", "11", "-peak", "0.3", "0.6"};
    const std::vector<double> h = field_values(field);
    ASSERT_EQ(h.size(), 37u * 37u);
    for (const value_case& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label);
        scratch_dir dir;
        std::vector<std::string> args = field;
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-type", "exr", "-name", "f.exr"});
        const run_result r = run_hevrit(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const picture p = read_exr(dir / "f.exr");
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.width, 37);
        ASSERT_EQ(p.height, 37);
        int wrong = 0;
        for (std::size_t k = 0; k < h.size(); ++k) {
            float want = static_cast<float>(c.low + h[k] * (c.high - c.low));
            if (c.half) want = nearest_half(want);
            if (p.values[k] != static_cast<double>(want) && ++wrong < 5)
                ADD_FAILURE() << "sample " << k << ": " << p.values[k] << " for " << want;
        }
        EXPECT_EQ(wrong, 0);
    }
}
