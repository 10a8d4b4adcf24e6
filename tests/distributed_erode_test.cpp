// hevrit-mpi with -erode: hevrit's files and console text for 1, 2, 3, 4
// and 8 processes over odd, prime and power-of-two sizes, wrapped and with
// -wrapoff, stronger erosion, the shared edge, the peak shift, craters after
// the stage, the flow masks and the deposition layer of the eroded field,
// its measures and a -from file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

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
        // The flow masks and the measures read the eroded field; the
        // deposition layer what the stage changed, shifted as the field is
        // and across the shared edge.
        std::vector<std::string>{"-mesh", "61", "-seed", "6", "-masks", "m-", "-layers",
                                 "flow,flow.tif,rivers,lakes,wetness,splat,deposition", "-stats"},
        std::vector<std::string>{"-mesh", "64", "-seed", "8", "-peak", "0.7", "0.2", "-edge",
                                 "-masks", "m-", "-layers", "deposition,deposition.tif"}));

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

}  // namespace

#endif
