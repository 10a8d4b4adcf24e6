// hevrit-mpi with -erode: hevrit's files and console text for 1, 2, 3, 4
// and 8 processes over odd, prime and power-of-two sizes, wrapped and with
// -wrapoff, stronger erosion, the shared edge, the peak shift, craters after
// the stage, the flow masks of the eroded field, its measures and a -from
// file; and the one erosion request it still refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

std::string trace_of(int p, const std::vector<std::string>& options) {
    std::string what = "P=" + std::to_string(p);
    for (const std::string& o : options) what += " " + o;
    return what;
}

// One case a test, so that each gets its own time on a loaded machine.
class DistributedErodeCase : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DistributedErodeCase, SameFilesAsHevrit) {
    const std::vector<std::string>& options = GetParam();
    for (const int p : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(trace_of(p, options));
        std::vector<std::string> args = {"-nobar", "-name", "f", "-type", "oct", "-erode"};
        args.insert(args.end(), options.begin(), options.end());
        expect_same_run(p, args);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DistributedErodeCase,
    ::testing::Values(
        std::vector<std::string>{"-mesh", "64", "-seed", "5"},
        std::vector<std::string>{"-mesh", "31", "-seed", "3", "-wrapoff"},
        std::vector<std::string>{"-mesh", "97", "-seed", "7", "-peak", "0.3", "0.6"},
        std::vector<std::string>{"-mesh", "128", "-seed", "2", "-wrapoff", "-craters"},
        std::vector<std::string>{"2", "-mesh", "67", "-seed", "4", "-edge"},
        std::vector<std::string>{"2", "4", "-mesh", "40", "-seed", "9", "-craters", "-peak", "0.5",
                                 "0.5"},
        std::vector<std::string>{"-mesh", "3", "-seed", "1"},
        // The flow masks and the measures read the eroded field.
        std::vector<std::string>{"-mesh", "61", "-seed", "6", "-masks", "m-", "-layers",
                                 "flow,flow.tif,rivers,lakes,wetness,splat", "-stats"}));

// A -from file is eroded as hevrit erodes it.
TEST(DistributedErode, FromFileSameFilesAsHevrit) {
    scratch_dir made;
    ASSERT_EQ(
        run_hevrit({"-mesh", "48", "-seed", "8", "-type", "png", "-name", "in.png"}, made.path())
            .status,
        0);
    const std::string in = (made / "in.png").string();
    for (const int p : {1, 3}) {
        SCOPED_TRACE(p);
        expect_same_run(
            p, {"-nobar", "-seed", "3", "-from", in, "-erode", "-name", "f", "-type", "oct"});
    }
}

// What the stage changed stays on the processes that eroded: the deposition
// layer is refused with a message, status 1 and no file, before anything
// is read.
TEST(DistributedErode, RefusesTheDepositionLayer) {
    scratch_dir many;
    const run_result got = run_mpi(3,
                                   {"-mesh", "32", "-seed", "1", "-erode", "-name", "f", "-masks",
                                    "m-", "-layers", "flow,deposition", "-from", "none.png"},
                                   many.path());
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "-layers deposition is not available in hevrit-mpi; use hevrit\n");
    EXPECT_TRUE(std::filesystem::is_empty(many.path()));
}

}  // namespace

#endif
