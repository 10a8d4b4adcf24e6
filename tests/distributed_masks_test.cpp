// hevrit-mpi writing the masks made from a sample's neighbours (slope and
// curvature, as pictures and as exact values): hevrit's files and console
// text for 1 to 4 processes, with blocks of lines that cross from one
// process's lines to the next, the peak shift, the shared edge, wrapped and
// one-sided borders and a field read with -from; a mask that cannot be
// written (with the drainage's layers, which every process works on)
// ending every process as hevrit ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

const std::vector<std::string> neighbour_layers = {"-layers",
                                                   "slope,curvature,slope.tif,curvature.tif"};

TEST(DistributedMasks, SameFilesAsHevrit) {
    scratch_dir inputs;
    ASSERT_EQ(
        run_hevrit({"-m", "61", "-s", "4", "-t", "png", "-n", "in.png"}, inputs.path()).status, 0);
    // 129 lines on three processes are 44, 44 and 41: blocks of 16 lines
    // start on one process and end on the next.
    const std::vector<std::vector<std::string>> cases = {
        {"-mesh", "129", "-peak", "0.3", "0.6"},
        {"-mesh", "64", "-edge", "-peak", "0.9", "0.2", "-relief", "3"},
        {"-mesh", "61", "-wrapoff"},
        {"-mesh", "37", "-wrapoff", "-craters"},
        {"-mesh", "3"},
        {"-from", (inputs / "in.png").string(), "-wrapoff", "-preview", "p.png"},
    };
    for (const auto& options : cases)
        for (int p = 1; p <= 4; ++p) {
            std::string what = "P=" + std::to_string(p);
            for (const std::string& o : options) what += " " + o;
            SCOPED_TRACE(what);
            std::vector<std::string> args = {"-seed", "2", "-nobar", "-name", "f", "-masks", "m-"};
            args.insert(args.end(), neighbour_layers.begin(), neighbour_layers.end());
            args.insert(args.end(), options.begin(), options.end());
            expect_same_run(p, args);
        }
}

TEST(DistributedMasks, AMaskThatCannotBeWrittenEndsTheRun) {
    std::vector<std::string> args = {"-mesh",
                                     "64",
                                     "-seed",
                                     "1",
                                     "-nobar",
                                     "-name",
                                     "f",
                                     "-masks",
                                     "no/such/folder/m-",
                                     "-layers",
                                     "slope,flow,rivers.png,lakes.tif"};
    scratch_dir one;
    scratch_dir many;
    const run_result want = run_hevrit(args, one.path());
    const run_result got = run_mpi(3, args, many.path());
    EXPECT_EQ(want.status, 1);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, want.out);
    ASSERT_FALSE(want.err.empty());
    EXPECT_NE(got.err.find(want.err), std::string::npos) << got.err;
    // The field, committed before the masks, stays.
    EXPECT_EQ(names_in(many.path()), std::vector<std::string>{"f"});
    EXPECT_EQ(read_file(many / "f"), read_file(one / "f"));
}

}  // namespace

#endif
