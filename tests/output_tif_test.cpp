// The TIFF file as libtiff sees it: byte order, tags, strips and a single
// picture; the refusal of a pipe; the same bytes from the same seed. The
// samples themselves are checked with every other format's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <thread>

#include "decoders.h"
#include "output/save.h"
#include "output/tif_writer.h"
#include "output_fixture.h"
#include "test_support.h"

namespace {

TEST(TifOutput, TagsAndStrips) {
    // 301 floats a line: 217 lines fill the 256 KiB strips, so -edge on
    // N = 300 gives a full strip and a short one.
    struct tif_case {
        int n;
        bool edge;
        std::uint32_t side, rows, strips;
    };
    const tif_case cases[] = {
        {1, false, 1, 1, 1},
        {1, true, 2, 2, 1},
        {300, true, 301, 217, 2},
    };
    for (const tif_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.edge ? " edge" : ""));
        scratch_dir dir;
        output_case oc = set_output(c.n, file_format::tif, dir / "f.tif");
        oc.s.edge = c.edge;
        ASSERT_FALSE(save(fixture_mesh(c.n), oc));
        // Little-endian classic TIFF whatever the machine.
        EXPECT_EQ(read_file(dir / "f.tif").substr(0, 4), std::string("II*\0", 4));
        const tif_tags t = read_tif_tags(dir / "f.tif");
        EXPECT_EQ(t.width, c.side);
        EXPECT_EQ(t.height, c.side);
        EXPECT_EQ(t.bits, 32);
        EXPECT_EQ(t.format, SAMPLEFORMAT_IEEEFP);
        EXPECT_EQ(t.channels, 1);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.compression, COMPRESSION_ADOBE_DEFLATE);
        EXPECT_EQ(t.predictor, PREDICTOR_FLOATINGPOINT);
        EXPECT_EQ(t.rows_per_strip, c.rows);
        EXPECT_EQ(t.strips, c.strips);
        EXPECT_TRUE(t.one_picture);
        EXPECT_FALSE(t.big);
    }
}

TEST(TifOutput, BigTiffOnlyWhereClassicCannotAddressTheFile) {
    // Classic TIFF offsets reach 4 GiB; a side of 32768 floats is exactly
    // that before any header or table.
    for (std::uint64_t side : {1u, 4096u, 16384u, 30000u}) EXPECT_FALSE(tif_needs_bigtiff(side));
    for (std::uint64_t side : {32768u, 40000u, 65536u}) EXPECT_TRUE(tif_needs_bigtiff(side));
}

TEST(TifOutput, SameSeedSameBytes) {
    scratch_dir dir;
    const std::vector<std::string> args{"-m", "96", "-s", "11", "-c", "-edge", "-t", "tif"};
    for (const char* name : {"a.tif", "b.tif"}) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-n", name});
        const run_result r = run_hevrit(a, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const std::string a = read_file(dir / "a.tif");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, read_file(dir / "b.tif"));
}

TEST(TifOutput, PipeIsRefused) {
    // libtiff links the picture into the header once it is written, and
    // OpenEXR writes its table of line offsets last, at the front: neither
    // can a pipe take back.
    const struct {
        const char* type;
        const char* says;
    } cases[] = {
        {"tif",
         "A TIFF file cannot be written to a pipe; give -name a file.\nerror opening file.\n"},
        {"exr",
         "An EXR file cannot be written to a pipe; give -name a file.\nerror opening file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        scratch_dir dir;
        const auto fifo = dir / "pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string got = "unread";
        std::thread reader([&] { got = read_file(fifo); });
        const run_result r =
            run_hevrit({"-m", "16", "-s", "1", "-t", c.type, "-n", "pipe"}, dir.path());
        reader.join();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out.find("file written"), std::string::npos);
        EXPECT_EQ(got, "");
    }
}

}  // namespace
