// hevrit-mpi's -stats: the report is hevrit's, byte for byte, for 1, 2, 3,
// 4 and 8 processes over odd, prime and power-of-two sizes, wrapped and
// one-sided, after craters and the peak shift, from a -from file, for each
// level of a pyramid, and where some processes hold no line at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

// How many of the report's thirteen measures came out as numbers.
int measured_lines(const std::string& out) {
    int numbers = 0;
    for (std::size_t at = out.find("  ["); at != std::string::npos; at = out.find("  [", at + 1))
        if (out.compare(at - 7, 7, "      -") != 0) ++numbers;
    return numbers;
}

// One case a test, so that each gets its own time on a loaded machine.
class DistributedStatsCase : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DistributedStatsCase, SameReportAsHevrit) {
    const std::vector<std::string>& options = GetParam();
    scratch_dir inputs;
    ASSERT_EQ(
        run_hevrit({"-m", "67", "-s", "9", "-t", "png", "-n", "in.png"}, inputs.path()).status, 0);
    std::vector<std::string> args = {"-seed", "3", "-nobar", "-name", "f", "-stats"};
    for (const std::string& o : options)
        args.push_back(o == "IN" ? (inputs / "in.png").string() : o);
    // hevrit's text holds a report that measured something, so the same
    // text from hevrit-mpi does too.
    scratch_dir alone;
    const run_result want = run_hevrit(args, alone.path());
    ASSERT_NE(want.out.find("terrain statistics (real terrain in brackets):\n"), std::string::npos)
        << want.out;
    EXPECT_GE(measured_lines(want.out), 4) << want.out;
    for (const int p : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(trace_of(p, options));
        expect_same_run(p, args);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DistributedStatsCase,
    ::testing::Values(std::vector<std::string>{"-mesh", "128", "-peak", "0.3", "0.6"},
                      std::vector<std::string>{"-mesh", "61", "-wrapoff"},
                      std::vector<std::string>{"-mesh", "97", "-craters", "-edge"},
                      std::vector<std::string>{"-mesh", "65", "-wrapoff", "-craters", "-relief",
                                               "3"},
                      std::vector<std::string>{"-mesh", "128", "-pyramid", "2", "-type", "png"},
                      std::vector<std::string>{"-from", "IN", "-wrapoff"},
                      // Eight processes over nine lines: some hold none.
                      std::vector<std::string>{"-mesh", "9"}));

}  // namespace

#endif
