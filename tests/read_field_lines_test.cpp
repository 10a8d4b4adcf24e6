// The readers a few lines at a time: whatever the number of lines asked for
// at once (one, a few, a part of a row of TIFF tiles, more than a row), the
// lines are those of the whole field read_field gives, and an interlaced
// PNG, which comes whole, gives the values of the same image not
// interlaced.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input/field_reader.h"
#include "input/read_field.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace hevrit;

constexpr int widest = 65536;

// A 16-bit grey PNG of n x n codes, interlaced (Adam7) or not.
void write_png16(const fs::path& p, int n, const std::vector<std::uint16_t>& codes,
                 bool interlaced) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    const auto side = static_cast<png_uint_32>(n);
    png_set_IHDR(png, info, side, side, 16, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> bytes(2 * codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
        bytes[2 * k] = static_cast<png_byte>(codes[k] >> 8);
        bytes[2 * k + 1] = static_cast<png_byte>(codes[k] & 0xFF);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(n));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = bytes.data() + y * 2 * static_cast<std::size_t>(n);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Every line of path, asked for count lines at a time.
std::vector<float> read_in_steps(const fs::path& path, std::size_t count) {
    opened_field opened = open_field_reader(path, widest);
    EXPECT_TRUE(opened.reader) << opened.refusal.message;
    if (!opened.reader) return {};
    field_reader& r = *opened.reader;
    const auto n = static_cast<std::size_t>(r.side());
    std::vector<float> out(n * n);
    for (std::size_t y = 0; y < n; y += count) {
        const std::size_t lines = std::min(count, n - y);
        EXPECT_TRUE(r.read(lines, out.data() + y * n)) << r.failure().message;
    }
    EXPECT_TRUE(r.finish()) << r.failure().message;
    return out;
}

TEST(ReadFieldLines, AnyStepGivesTheWholeField) {
    scratch_dir dir;
    const fs::path& d = dir.path();
    ASSERT_EQ(run_hevrit({"-m", "45", "-s", "3", "-t", "tif", "-n", "f.tif"}, d).status, 0);
    ASSERT_EQ(run_hevrit({"-m", "45", "-s", "3", "-t", "png", "-n", "f.png"}, d).status, 0);
    ASSERT_EQ(run_hevrit({"-m", "45", "-s", "3", "-t", "pgm", "-n", "f.pgm"}, d).status, 0);
    ASSERT_EQ(run_hevrit({"-m", "45", "-s", "3", "-t", "pg8", "-n", "g.pgm"}, d).status, 0);
    // Rows of 16 lines of tiles, the last one 13 lines of the image.
    const run_result tiled = run_command({"tiffcp", "-c", "zip", "-t", "-w", "32", "-l", "16",
                                          (d / "f.tif").string(), (d / "tiles.tif").string()});
    ASSERT_EQ(tiled.status, 0) << "tiffcp (libtiff-tools) must be installed: " << tiled.err;
    for (const char* name : {"f.tif", "tiles.tif", "f.png", "f.pgm", "g.pgm"}) {
        const read_field_result whole = read_field((d / name).string(), widest);
        ASSERT_TRUE(whole.ok) << name << ": " << whole.message;
        for (const std::size_t step : {1u, 5u, 16u, 17u, 45u}) {
            SCOPED_TRACE(std::string(name) + " in steps of " + std::to_string(step));
            EXPECT_EQ(read_in_steps(d / name, step), whole.heights);
        }
    }
}

TEST(ReadFieldLines, InterlacedPngReadsAsThePlainOne) {
    scratch_dir dir;
    constexpr int n = 13;  // Adam7's passes leave rows and columns out at this size
    std::vector<std::uint16_t> codes(n * n);
    for (std::size_t k = 0; k < codes.size(); ++k)
        codes[k] = static_cast<std::uint16_t>((k * 40503u) & 0xFFFF);
    write_png16(dir / "plain.png", n, codes, false);
    write_png16(dir / "adam7.png", n, codes, true);
    const read_field_result plain = read_field((dir / "plain.png").string(), widest);
    const read_field_result adam7 = read_field((dir / "adam7.png").string(), widest);
    ASSERT_TRUE(plain.ok) << plain.message;
    ASSERT_TRUE(adam7.ok) << adam7.message;
    ASSERT_EQ(plain.heights.size(), codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k)
        ASSERT_EQ(plain.heights[k], static_cast<float>(codes[k] / 65535.0)) << k;
    EXPECT_EQ(adam7.heights, plain.heights);
    EXPECT_EQ(read_in_steps(dir / "adam7.png", 4), plain.heights);
}

}  // namespace
