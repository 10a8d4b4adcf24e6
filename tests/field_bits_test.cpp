// The exact bits of a few small generated fields, so that any change to the
// arithmetic of the random stream, the band fill, the transform or the
// shaping stages shows, and the same bits for every thread count. The
// written files themselves are pinned in tests/file_hashes.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/pool.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"
#include "synthesis/spectrum.h"
#include "test_support.h"

using namespace hevrit;

namespace {

struct field_case {
    const char* name;
    int n;
    int seed;
    int bands;  // 1, or 3 with two extra bands below
    double power;
    int limit_on;  // limit -1 .. 1
};

// FNV-1a over the bit patterns of count floats from the block's start: the
// heights in sample order, or the whole stored half spectrum.
std::uint64_t block_hash(const field_mesh& mesh, std::size_t count) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (std::size_t k = 0; k < count; ++k) mix(mesh.block()[k]);
    return h;
}

std::uint64_t field_hash(const field_mesh& mesh, int n) {
    return block_hash(mesh, static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
}

void set_bands(settings& s, int bands) {
    if (bands == 3) {
        s.bands.push_back(band{2.6, 0.4});
        s.bands.push_back(band{1.3, -0.2});
    }
}

// The spectrum alone: the bands added, before filters and transform. Its
// bits depend on the random stream and the band arithmetic only.
std::uint64_t spectrum_hash(const field_case& c, int threads) {
    settings s;
    set_bands(s, c.bands);
    random_stream rng = seeded(c.seed);
    worker_pool pool(threads);
    field_mesh mesh;
    EXPECT_TRUE(mesh.allocate(c.n));
    for (const band& b : s.bands) add_band(mesh, c.n, 3.0 - b.dimension, b.weight, rng, pool);
    return block_hash(mesh, static_cast<std::size_t>(c.n) * mesh.row_floats());
}

std::uint64_t generated_hash(const field_case& c, int threads) {
    settings s;
    s.mesh_size = c.n;
    s.seed = c.seed;
    s.power = c.power;
    set_bands(s, c.bands);
    if (c.limit_on) s.limit = limits{-1.0, 1.0};
    field_mesh mesh;
    EXPECT_TRUE(run_generate(s, mesh, threads).ok());
    return field_hash(mesh, c.n);
}

const field_case pinned_cases[] = {
    {"tiny", 1, 1, 1, 1.2, 0},
    {"two", 2, 9, 1, 1.2, 0},
    {"odd five", 5, 0, 1, 1.2, 0},
    {"odd seventeen", 17, -7, 1, 1.2, 0},
    {"default at 64", 64, 1, 1, 1.2, 0},
    {"default at 128", 128, 123456, 1, 1.2, 0},
    {"three bands", 64, 42, 3, 1.2, 0},
    {"power one", 128, 3, 1, 1.0, 0},
    {"limit and power", 128, 3, 1, 2.5, 1},
    {"odd 131, three bands", 131, 77, 3, 0.7, 0},
};

}  // namespace

TEST(FieldBits, PinnedSpectra) {
    const std::uint64_t expected[] = {
        12161962213042174405u, 901300984310592933u,   12965325119770260740u, 2162740982994083585u,
        1194565558372667756u,  17374223949143473550u, 1732132504678223888u,  13107328539189743432u,
        13107328539189743432u, 10973059579047667471u,
    };
    static_assert(std::size(expected) == std::size(pinned_cases));
    for (std::size_t i = 0; i < std::size(pinned_cases); ++i) {
        const field_case& c = pinned_cases[i];
        EXPECT_EQ(spectrum_hash(c, 1), expected[i]) << c.name;
    }
}

TEST(FieldBits, PinnedSmallRuns) {
    const std::uint64_t expected[] = {
        5558979605539197941u,  9808874869469701221u,  9664467897704846488u,  11920968012758461268u,
        14882151741382647545u, 7509915825150021263u,  13575001307145850537u, 9468442640238500018u,
        5491886460983058741u,  16755825196296529823u,
    };
    static_assert(std::size(expected) == std::size(pinned_cases));
    for (std::size_t i = 0; i < std::size(pinned_cases); ++i) {
        const field_case& c = pinned_cases[i];
        EXPECT_EQ(generated_hash(c, 1), expected[i]) << c.name;
    }
}

TEST(FieldBits, SameBitsForEveryThreadCount) {
    // Sizes past several blocks of every stage, even and odd, with a short
    // last block.
    const field_case cases[] = {
        {"even 300", 300, 5, 1, 1.2, 0},
        {"odd 257, three bands", 257, 11, 3, 0.8, 1},
    };
    for (const field_case& c : cases) {
        const std::uint64_t one = generated_hash(c, 1);
        const std::uint64_t spectrum = spectrum_hash(c, 1);
        for (int threads : {2, 3, 8}) {
            EXPECT_EQ(spectrum_hash(c, threads), spectrum) << c.name << ", " << threads;
            EXPECT_EQ(generated_hash(c, threads), one) << c.name << ", " << threads;
        }
    }
}

namespace {

// The bytes of the file one run of the program writes.
std::string written_file(const std::vector<std::string>& options, const std::string& name) {
    scratch_dir dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-name", name});
    const run_result r = run_hevrit(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(dir / name);
}

}  // namespace

TEST(FileBits, SameFileForEveryThreadCount) {
    // The second and third sets make craters wide enough for their stamps to
    // be shared among threads, with and without wrap.
    const std::vector<std::vector<std::string>> option_sets = {
        {"-mesh", "200", "-seed", "5", "-craters", "-lpfilter", "0.3", "2", "-type", "mat"},
        {"-mesh", "300", "-seed", "5", "-craters", "1", "1", "2", "-type", "mat"},
        {"-mesh", "300", "-seed", "6", "-craters", "2", "1", "2", "-wrapoff", "-type", "mat"},
    };
    for (const std::vector<std::string>& options : option_sets) {
        auto with_threads = [&](int threads) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-threads", std::to_string(threads)});
            return written_file(args, "threads.mat");
        };
        const std::string one = with_threads(1);
        ASSERT_FALSE(one.empty());
        for (int threads : {2, 3, 8}) EXPECT_TRUE(with_threads(threads) == one) << threads;
    }
}
