// A seed names one terrain: a run seeded from the clock is repeated exactly
// by its printed seed (two runs with the same seed: same_seed_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The seed of the "-seed %d" line, or false without one.
bool printed_seed(const std::string& out, std::string& seed) {
    const std::size_t at = out.find("\n-seed ");
    if (at == std::string::npos) return false;
    const std::size_t end = out.find('\n', at + 1);
    seed = out.substr(at + 7, end - at - 7);
    return !seed.empty();
}

// Runs hevrit with args and -name f in a folder of its own and returns the
// bytes written; the name is the same for every run because the PGM
// comment block records it.
std::string bytes_of_run(std::vector<std::string> args, run_result& r) {
    scratch_dir dir;
    args.insert(args.end(), {"-name", "f"});
    r = run_hevrit(args, dir.path());
    return read_file(dir / "f");
}

TEST(Reproducibility, PrintedSeedRepeatsAClockSeededRun) {
    // PGM records the seed in its comment block, so its bytes also show that
    // the seed used and the seed printed are the same.
    for (const char* type : {"tga", "pgm"}) {
        run_result clock;
        const std::string first = bytes_of_run({"-mesh", "64", "-type", type}, clock);
        ASSERT_EQ(clock.status, 0) << clock.out << clock.err;
        std::string seed;
        ASSERT_TRUE(printed_seed(clock.out, seed)) << clock.out;
        run_result again;
        const std::string second =
            bytes_of_run({"-mesh", "64", "-type", type, "-seed", seed}, again);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(first == second) << type << " seed " << seed;
    }
}

}  // namespace
