// Runs whose field spans lie at the edge of single precision, where a
// rescale's scale no longer fits a float: each still writes a normalised
// field without an infinity or NaN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heightfield_check.h"
#include "test_support.h"

namespace {

// A -limit range narrower than 2 / FLT_MAX, or a spectrum filtered almost
// to nothing (which was once refused as an overflow of the exponent stage
// although no -limit or -power was given). The last one is filtered to 0
// everywhere and is written flat.
TEST(EdgeOfPrecision, NarrowSpansStillNormalise) {
    const std::vector<std::vector<std::string>> cases = {
        {"-limit", "0", "1e-40", "-power", "1"},
        {"-limit", "-1e-40", "1e-40", "-power", "1"},
        {"-limit", "1e-45", "1e-44", "-power", "1"},
        {"-lpfilter", "1e-6", "8"},
        {"-lpf", "1e-5", "10", "-limit", "0", "1e-40", "-power", "1"},
        {"-lpfilter", "1e-7", "8"},
    };
    for (const std::vector<std::string>& settings : cases) {
        std::string what;
        for (const std::string& s : settings) what += s + " ";
        scratch_dir dir;
        std::vector<std::string> args{"-mesh", "16", "-seed", "1", "-type", "mat", "-name", "f"};
        args.insert(args.end(), settings.begin(), settings.end());
        const run_result r = run_hevrit(args, dir.path());
        ASSERT_EQ(r.status, 0) << what << r.out << r.err;
        std::string format;
        EXPECT_EQ(check_heightfield(dir / "f", 16, format), "") << what;
    }
}

}  // namespace
