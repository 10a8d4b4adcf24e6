// hevrit-mpi reading a TIFF with every process reading its own lines: the
// refusal of a damaged file is the one hevrit meets first reading it in
// file order, wherever the damage and the processes' lines lie: a strip or
// tile that cannot be decoded before any value that is not a number, the
// first damaged one before a later one, in strips and in tiles, damage on
// the lines of the first process, the last, or one in between; and a TIFF
// that cannot be opened again streamed by rank 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

namespace fs = std::filesystem;

constexpr int side = 48;

// A deflated float TIFF of a rough field, in strips of 4 lines or tiles of
// 16 x 16, with NaN on line nan_line (none if negative), and the strips or
// tiles listed overwritten in their middle, so that they cannot be
// inflated.
void write_damaged_tiff(const fs::path& p, bool tiles, int nan_line,
                        const std::vector<int>& damaged) {
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    std::vector<float> v(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            v[static_cast<std::size_t>(y * side + x)] =
                static_cast<float>(std::sin(x * 0.37 + y * y * 0.11) * std::cos(x * y * 0.013));
    if (nan_line >= 0)
        v[static_cast<std::size_t>(nan_line * side + 5)] = std::numeric_limits<float>::quiet_NaN();
    if (tiles) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<float> tile(16 * 16);
        for (int y0 = 0; y0 < side; y0 += 16)
            for (int x0 = 0; x0 < side; x0 += 16) {
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        tile[static_cast<std::size_t>(y * 16 + x)] =
                            v[static_cast<std::size_t>((y0 + y) * side + x0 + x)];
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(x0),
                                        static_cast<std::uint32_t>(y0), 0, 0),
                          0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        for (int y = 0; y < side; ++y)
            ASSERT_EQ(TIFFWriteScanline(tif, v.data() + y * side, static_cast<std::uint32_t>(y), 0),
                      1);
    }
    TIFFClose(tif);

    // Where the pieces lie, then garbage in the middle of those listed.
    tif = TIFFOpen(p.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    ASSERT_EQ(TIFFGetField(tif, tiles ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets), 1);
    ASSERT_EQ(TIFFGetField(tif, tiles ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts),
              1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> at;
    for (int k : damaged) at.emplace_back(offsets[k], counts[k]);
    TIFFClose(tif);
    std::FILE* f = std::fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    for (const auto& [offset, count] : at) {
        ASSERT_GT(count, 16u);
        std::fseek(f, static_cast<long>(offset + count / 4), SEEK_SET);
        const std::string garbage(static_cast<std::size_t>(count / 2), '\xff');
        std::fwrite(garbage.data(), 1, garbage.size(), f);
    }
    std::fclose(f);
}

TEST(DistributedSlabReads, RefusalsAreTheFirstHevritMeets) {
    struct damage_case {
        const char* name;
        bool tiles;
        int nan_line;
        std::vector<int> damaged;  // strips of 4 lines, or tiles (3 a row)
    };
    const damage_case cases[] = {
        {"nan-early-damage-late.tif", false, 1, {10}},
        {"damage-middle-and-late.tif", false, -1, {4, 11}},
        {"damage-first-strip.tif", false, 40, {0}},
        {"tiles-nan-early-damage-late.tif", true, 2, {7}},
        {"tiles-damage-middle-and-late.tif", true, -1, {4, 8}},
    };
    scratch_dir inputs;
    for (const damage_case& c : cases)
        write_damaged_tiff(inputs / c.name, c.tiles, c.nan_line, c.damaged);
    for (const damage_case& c : cases) {
        const std::vector<std::string> args = {
            "-from", (inputs / c.name).string(), "-seed", "1", "-nobar", "-name", "f"};
        scratch_dir one;
        const run_result want = run_hevrit(args, one.path());
        ASSERT_EQ(want.status, 1) << c.name;
        // The damage, not the NaN, is what hevrit names.
        ASSERT_NE(want.out.find("cannot be read"), std::string::npos) << want.out;
        for (int p : {2, 3, 4, 8}) {
            SCOPED_TRACE(std::string(c.name) + " P=" + std::to_string(p));
            scratch_dir many;
            const run_result got = run_mpi(p, args, many.path());
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, want.out);
            EXPECT_TRUE(fs::is_empty(many.path()));
        }
    }
}

// A TIFF that cannot be opened again (here from a FIFO, which rank 0 reads
// once) is streamed by rank 0 as PNG and PGM are: hevrit's text and files.
TEST(DistributedSlabReads, ATiffFromAFifoIsStreamedByRankZero) {
    scratch_dir dir;
    ASSERT_EQ(run_hevrit({"-m", "48", "-s", "3", "-t", "tif", "-n", "in.tif"}, dir.path()).status,
              0);
    const std::string bytes = read_file(dir / "in.tif");
    const fs::path fifo = dir / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Runs one program on the FIFO while a thread writes the file into it.
    auto fed = [&](auto&& run) {
        std::thread writer([&] {
            std::FILE* f = std::fopen(fifo.c_str(), "wb");
            if (f == nullptr) return;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        });
        const run_result r = run();
        writer.join();
        return r;
    };
    const std::vector<std::string> args = {"-from", fifo.string(), "-seed", "2",    "-nobar",
                                           "-type", "tif",         "-name", "f.tif"};
    for (int p : {2, 3}) {
        SCOPED_TRACE("P=" + std::to_string(p));
        scratch_dir one;
        scratch_dir many;
        const run_result want = fed([&] { return run_hevrit(args, one.path()); });
        const run_result got = fed([&] { return run_mpi(p, args, many.path()); });
        ASSERT_EQ(want.status, 0) << want.out;
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(read_file(many / "f.tif"), read_file(one / "f.tif"));
    }
}

}  // namespace

#endif
