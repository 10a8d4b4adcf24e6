// hevrit-mpi writing the masks made from the drainage of the whole field
// (flow, rivers, lakes, wetness, splat, as pictures and exact values):
// hevrit's files and console text for 1, 2, 3, 4 and 8 processes over odd,
// prime and power-of-two sizes, wrapped and one-sided, with the shared edge,
// the peak shift, widened rivers and a water level, and on a hand-made field
// whose river and lake cross the boundaries between the processes' lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoders.h"
#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

const std::vector<std::string> drainage_layers = {
    "-layers", "flow,flow.tif,rivers,lakes,lakes.tif,wetness,wetness.tif,splat,slope"};

// One case a test, so that each gets its own time on a loaded machine.
class DistributedFlowMasksCase : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DistributedFlowMasksCase, SameFilesAsHevrit) {
    const std::vector<std::string>& options = GetParam();
    for (const int p : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(trace_of(p, options));
        std::vector<std::string> args = {"-seed", "5", "-nobar", "-name", "f", "-masks", "m-"};
        if (options.front() != "-all")
            args.insert(args.end(), drainage_layers.begin(), drainage_layers.end());
        args.insert(args.end(), options.begin() + (options.front() == "-all" ? 1 : 0),
                    options.end());
        expect_same_run(p, args);
    }
}

// "-all" first: every layer, as -masks writes them without -layers.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DistributedFlowMasksCase,
    ::testing::Values(
        std::vector<std::string>{"-mesh", "129", "-peak", "0.3", "0.6"},
        std::vector<std::string>{"-mesh", "64", "-edge", "-peak", "0.9", "0.2", "-relief", "3"},
        std::vector<std::string>{"-mesh", "61", "-wrapoff", "-riverwidth", "0.05"},
        std::vector<std::string>{"-mesh", "37", "-wrapoff", "-craters", "-water", "0.3"},
        std::vector<std::string>{"-mesh", "131", "-riverwidth", "0.04", "-rivers", "0.0005",
                                 "-edge"},
        std::vector<std::string>{"-mesh", "3"}, std::vector<std::string>{"-all", "-mesh", "97"}));

// A 64 x 64 text PGM: a slope down to the last line with a valley along
// position 40 that runs across every line, and a closed bowl on lines 25
// to 39 about position 14; lines 31/32 part two processes, 15/16 and 47/48
// four.
std::string river_and_lake_field() {
    const int n = 64;
    std::string s = "P2\n64 64\n65535\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double z = 40000.0 - 300.0 * i + 250.0 * std::abs(j - 40);
            const double r2 = (i - 32) * (i - 32) + (j - 14) * (j - 14);
            if (r2 < 49.0) z -= 9000.0 * (1.0 - r2 / 49.0);
            s += std::to_string(static_cast<int>(z)) + (j + 1 < n ? " " : "\n");
        }
    }
    return s;
}

TEST(DistributedFlowMasks, ARiverAndALakeAcrossTheProcessesLines) {
    scratch_dir inputs;
    write_text(inputs / "valley.pgm", river_and_lake_field());
    const std::string from = (inputs / "valley.pgm").string();
    for (const bool wrap : {true, false}) {
        std::vector<std::string> args = {"-from", from, "-seed",  "1", "-nobar",
                                         "-name", "f",  "-masks", "m-"};
        args.insert(args.end(), drainage_layers.begin(), drainage_layers.end());
        if (!wrap) args.push_back("-wrapoff");
        // The fixture shows what it is for: water standing on both sides of
        // the boundary between lines 31 and 32, a river crossing it.
        scratch_dir look;
        ASSERT_EQ(run_hevrit(args, look.path()).status, 0);
        const picture lakes = read_tif(look / "m-lakes.tif");
        const picture flow = read_tif(look / "m-flow.tif");
        ASSERT_EQ(lakes.width, 64) << lakes.error;
        ASSERT_EQ(flow.width, 64) << flow.error;
        EXPECT_GT(lakes.values[31 * 64 + 14], 0.01);
        EXPECT_GT(lakes.values[32 * 64 + 14], 0.01);
        EXPECT_GT(flow.values[31 * 64 + 40], 100.0);
        EXPECT_GT(flow.values[32 * 64 + 40], flow.values[31 * 64 + 40]);
        for (const int p : {2, 3, 4, 8}) {
            SCOPED_TRACE(trace_of(p, args));
            expect_same_run(p, args);
        }
    }
}

}  // namespace

#endif
