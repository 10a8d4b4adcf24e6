// The erosion stage and -from through the real program: the same bytes for
// every thread count, a shared edge that stays exact, heightfields of each
// accepted kind read back in, and the refusals a user meets.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

using namespace hevrit;

namespace {

// The one-thread run supplies the reference bytes, and the runs with 3 and 8 threads must match
// them. Each run writes under its own name, so no run can be compared with a file left by another.
TEST(ErodeRun, SameBytesForEveryThreadCount) {
    scratch_dir dir;
    const std::vector<std::string> common{"-m", "96", "-s", "5", "-erode", "-c", "-t", "tif"};
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-threads", threads, "-n", std::string("t") + threads + ".tif"});
        const run_result r = run_hevrit(args, dir.path());
        ASSERT_EQ(0, r.status) << r.out << r.err;
        const std::string bytes = read_file(dir / (std::string("t") + threads + ".tif"));
        ASSERT_FALSE(bytes.empty());
        // Empty means no reference yet. The assertion above rules out empty output, so this holds
        // for the first run only.
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << threads << " threads";
    }
    // And erosion changes the field.
    const run_result plain =
        run_hevrit({"-m", "96", "-s", "5", "-c", "-t", "tif", "-n", "p.tif"}, dir.path());
    ASSERT_EQ(0, plain.status);
    // Same settings without -erode. If the stage did nothing, the thread comparison above would
    // still pass; this is what catches it.
    EXPECT_FALSE(read_file(dir / "p.tif") == first);
}

TEST(ErodeRun, EdgeStaysExact) {
    scratch_dir dir;
    const run_result r = run_hevrit(
        {"-m", "64", "-s", "3", "-erode", "-edge", "-t", "r16", "-n", "e.r16"}, dir.path());
    ASSERT_EQ(0, r.status) << r.out;
    const std::string b = read_file(dir / "e.r16");
    // With -edge a 64 mesh is written with 65 samples a side, so the file holds 65 * 65 * 2 = 8450
    // bytes.
    const std::size_t side = 65;
    ASSERT_EQ(side * side * 2, b.size());
    // Returns a sample's two raw bytes, so equality needs no byte order. For example, code(64, 0)
    // starts at byte 2 * 64 * 65 = 8320.
    auto code = [&](std::size_t line, std::size_t pos) {
        return b.substr(2 * (line * side + pos), 2);
    };
    // The corners are included, so at i = 0 both checks run from the same corner sample.
    for (std::size_t i = 0; i < side; ++i) {
        EXPECT_EQ(code(0, i), code(side - 1, i)) << "position " << i;
        EXPECT_EQ(code(i, 0), code(i, side - 1)) << "line " << i;
    }
}

TEST(ErodeRun, FromReadsEachKindAndWritesAny) {
    scratch_dir dir;
    for (const char* type : {"png", "pgm", "pg8", "tif"}) {
        const std::string in = std::string("in-") + type;
        ASSERT_EQ(0, run_hevrit({"-m", "32", "-s", "2", "-t", type, "-n", in}, dir.path()).status);
        const run_result r =
            run_hevrit({"-from", in, "-erode", "-t", "oct", "-n", in + ".oct"}, dir.path());
        EXPECT_EQ(0, r.status) << type << "\n" << r.out;
        // No mesh size is passed with -from, so the 32 echoed here has to come from the image that
        // was read.
        EXPECT_NE(std::string::npos,
                  r.out.find("-mesh 32 -name " + in + ".oct\n-from " + in + " -erode"))
            << r.out;
        EXPECT_NE(std::string::npos, r.out.find("rescaling....eroding...\n")) << r.out;
        EXPECT_FALSE(read_file(dir / (in + ".oct")).empty()) << type;
    }
}

TEST(ErodeRun, FromRefusesWhatItCannotUse) {
    scratch_dir dir;
    // An 8-bit grey PNG and a picture that is not square.
    std::vector<std::uint8_t> pixels(12 * 12, 100);
    // libpng's simplified API needs the structure zeroed and its version set before the write
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 12;
    image.height = 12;
    image.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(
        png_image_write_to_file(&image, (dir / "grey8.png").c_str(), 0, pixels.data(), 0, nullptr));
    // A well-formed PGM, 3 wide and 2 high with all six values present, so only its shape can be
    // refused.
    write_text(dir / "wide.pgm", "P2\n3 2\n9\n1 2 3\n4 5 6\n");
    write_text(dir / "notes.txt", "not a picture\n");
    // A heightfield the program wrote itself, so its case below fails on the size conflict alone.
    ASSERT_EQ(0,
              run_hevrit({"-m", "16", "-s", "1", "-t", "png", "-n", "a16.png"}, dir.path()).status);
    struct refusal {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-from", "grey8.png"},
         "-from: grey8.png: the PNG image has 8-bit samples; a 16-bit grey PNG is wanted\n"},
        {{"-from", "wide.pgm", "-erode"},
         "-from: wide.pgm: the image is 3 x 2; a heightfield must be square\n"},
        {{"-from", "notes.txt"},
         "-from: notes.txt: not a 16-bit grey PNG, a PGM or a 32-bit float TIFF file\n"},
        {{"-from", "a16.png", "-mesh", "32"},
         "-from: a16.png is 16 x 16, not the -mesh 32 asked for\n"},
    };
    for (const refusal& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-n", "out.tga"});
        const run_result r = run_hevrit(args, dir.path());
        // Each case starts with -from, so args[1] is the input's name and labels the failure.
        EXPECT_EQ(1, r.status) << c.args[1];
        // The whole text must match, and it arrives on standard output; standard error stays
        // empty.
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(read_file(dir / "out.tga").empty()) << "no file written for " << c.args[1];
    }
}

}  // namespace
