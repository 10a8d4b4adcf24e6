// Damaged, lying and odd inputs of -from: every refusal names the file and
// says why in words, a size the file claims is held against the file before
// it is allocated, pipes and FIFOs read like files, and the PGM reader
// agrees with netpbm and the TIFF reader with what libtiff's tools write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/read_field.h"
#include "process_control.h"
#include "test_support.h"

using namespace hevrit;
namespace fs = std::filesystem;

namespace {

constexpr int widest = 65536;  // the side the program reads up to

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put32_big(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// A little-endian TIFF: the header, data_bytes of pixel data at offset 8,
// then one directory of single-valued entries (tag, type, value), which
// must come in tag order.
struct entry {
    std::uint16_t tag, type;
    std::uint32_t value;
};
constexpr std::uint16_t short_type = 3, long_type = 4;

std::string tiff_file(const std::vector<entry>& entries, std::size_t data_bytes) {
    std::string s = "II*";
    s += '\0';
    put32(s, static_cast<std::uint32_t>(8 + data_bytes));
    s += std::string(data_bytes, '\0');
    put16(s, static_cast<std::uint32_t>(entries.size()));
    for (const entry& e : entries) {
        put16(s, e.tag);
        put16(s, e.type);
        put32(s, 1);
        if (e.type == short_type) {
            put16(s, e.value);
            put16(s, 0);
        } else {
            put32(s, e.value);
        }
    }
    put32(s, 0);
    return s;
}

// A w x h float image in one tile of tw x th at offset (8 unless given),
// or (tw == 0) in one strip.
std::string float_tiff(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                       std::uint32_t offset = 8, std::uint16_t compression = 1) {
    const std::uint32_t bytes = w * h * 4 < 4096 ? w * h * 4 : 1024;
    std::vector<entry> e = {{256, long_type, w},   {257, long_type, h},
                            {258, short_type, 32}, {259, short_type, compression},
                            {262, short_type, 1},  {277, short_type, 1}};
    if (tw == 0) {
        e.insert(e.begin() + 5, entry{273, long_type, offset});  // StripOffsets
        e.push_back({278, long_type, h});                        // RowsPerStrip
        e.push_back({279, long_type, bytes});                    // StripByteCounts
    } else {
        e.push_back({322, long_type, tw});
        e.push_back({323, long_type, th});
        e.push_back({324, long_type, offset});
        e.push_back({325, long_type, bytes});
    }
    e.push_back({339, short_type, 3});  // SampleFormat: IEEE float
    return tiff_file(e, bytes);
}

std::string png_chunk(const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    std::string s;
    put32_big(s, static_cast<std::uint32_t>(data.size()));
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    put32_big(body, static_cast<std::uint32_t>(crc));
    return s + body;
}

// A PNG whose header claims a side x side 16-bit grey image over an empty
// image data chunk.
std::string png_claiming(std::uint32_t side) {
    std::string ihdr;
    put32_big(ihdr, side);
    put32_big(ihdr, side);
    ihdr +=
        std::string("\x10\x00\x00\x00\x00", 5);  // 16 bits, grey, deflate, no filter, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", "") +
           png_chunk("IEND", "");
}

TEST(ReadFieldDamage, EveryRefusalSaysWhy) {
    scratch_dir dir;
    struct damaged {
        const char* file;
        std::string bytes;
        const char* reason;  // the message holds it after "-from: <file>: "
    } cases[] = {
        // Tiles far larger than the image: refused before the tile buffer.
        {"tile1m.tif", float_tiff(16, 16, 1048576, 1048576),
         "the TIFF tiles of 1048576 x 1048576 are larger than the 16 x 16 image needs"},
        {"tile64k.tif", float_tiff(16, 16, 65536, 65536),
         "the TIFF tiles of 65536 x 65536 are larger than the 16 x 16 image needs"},
        {"tile8k.tif", float_tiff(16, 16, 8192, 8192),
         "the TIFF tiles of 8192 x 8192 are larger than the 16 x 16 image needs"},
        // libtiff says nothing about these; the reader still says why.
        {"bare.tif", std::string("II*\0\0\0\0\0", 8), "the TIFF file cannot be read: "},
        {"strip-past-end.tif", float_tiff(16, 16, 0, 0, 100000), "the TIFF data cannot be read: "},
        {"tile-past-end.tif", float_tiff(16, 16, 16, 16, 100000), "the TIFF data cannot be read: "},
        // Sizes claimed against the bytes the file has.
        {"claim.tif", float_tiff(4096, 4096, 0, 0),
         "the TIFF header claims a 4096 x 4096 image, more than the "},
        {"claim-deflate.tif", float_tiff(8192, 8192, 0, 0, 8, 8),
         "the TIFF header claims a 8192 x 8192 image, more than the "},
        {"claim-tiles.tif", float_tiff(8192, 8192, 256, 256),
         "the TIFF header claims a 8192 x 8192 image, more than the "},
        {"claim32k.pgm", "P5 32768 32768 255\n",
         "the PGM header claims 32768 x 32768 values, more than the 0 bytes after it can hold"},
        {"claim64k.pgm", "P5 65536 65536 65535\n\n\n",
         "the PGM header claims 65536 x 65536 values, more than the 2 bytes after it can hold"},
        {"claim-text.pgm", "P2 1000 1000 255\n1 2 3\n",
         "the PGM header claims 1000 x 1000 values, more than the 6 bytes after it can hold"},
        {"claim.png", png_claiming(65536),
         "the PNG header claims a 65536 x 65536 image, more than the 57 bytes of the file can "
         "hold"},
        {"empty-data.png", png_claiming(4), "the PNG file cannot be read: "},
        {"empty", "", "the file is empty"},
        {"one-byte", "P", "not a 16-bit grey PNG, a PGM or a 32-bit float TIFF file"},
    };
    for (const damaged& c : cases) {
        const std::string path = dir / c.file;
        write_text(path, c.bytes);
        const read_field_result r = read_field(path, widest);
        EXPECT_FALSE(r.ok) << c.file;
        const std::string prefix = "-from: " + path + ": ";
        ASSERT_EQ(0u, r.message.find(prefix)) << r.message;
        EXPECT_NE(std::string::npos, r.message.find(c.reason)) << c.file << ": " << r.message;
        // Words after the last colon, and one line.
        EXPECT_NE(": \n", r.message.substr(r.message.size() - 3)) << c.file;
        EXPECT_GT(r.message.size(), prefix.size() + 12) << c.file;
        EXPECT_EQ(r.message.find('\n'), r.message.size() - 1) << c.file;
        EXPECT_FALSE(r.out_of_memory) << c.file;
    }
    // A folder is named as one, as the open error of a missing file is.
    const read_field_result folder = read_field(dir.path().string(), widest);
    EXPECT_EQ("-from: " + dir.path().string() + ": cannot read the file: Is a directory\n",
              folder.message);
}

// The heights of a small field hevrit wrote, in each of the three formats.
struct written {
    std::string file;
    std::vector<float> heights;
};

std::vector<written> written_fields(const scratch_dir& dir) {
    std::vector<written> out;
    for (const char* type : {"png", "tif", "pgm", "pg8"}) {
        const std::string name = std::string("f-") + type;
        const run_result r =
            run_hevrit({"-m", "24", "-s", "5", "-t", type, "-n", name}, dir.path());
        EXPECT_EQ(0, r.status) << r.out << r.err;
        const read_field_result f = read_field(dir / name, widest);
        EXPECT_TRUE(f.ok) << f.message;
        EXPECT_EQ(24, f.side);
        out.push_back({name, f.heights});
    }
    return out;
}

// Writes the file into fd from another thread, then closes it.
std::thread feed(const std::string& bytes, int fd) {
    return std::thread([bytes, fd] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
}

TEST(ReadFieldDamage, PipesAndFifosReadLikeFiles) {
    scratch_dir dir;
    for (const written& w : written_fields(dir)) {
        const std::string bytes = read_file(dir / w.file);
        // An anonymous pipe, as a shell's <(...) gives one.
        int p[2];
        ASSERT_EQ(0, pipe(p));
        std::thread writer = feed(bytes, p[1]);
        const read_field_result piped = read_field("/dev/fd/" + std::to_string(p[0]), widest);
        writer.join();
        close(p[0]);
        EXPECT_TRUE(piped.ok) << w.file << ": " << piped.message;
        EXPECT_EQ(w.heights, piped.heights) << w.file;
        // A FIFO whose writer has finished and closed by the time the
        // reader is done with the first bytes: read once, no reopening.
        const std::string fifo = dir / (w.file + ".fifo");
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        std::thread fifo_writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd >= 0) feed(bytes, fd).join();
        });
        const read_field_result fed = read_field(fifo, widest);
        fifo_writer.join();
        EXPECT_TRUE(fed.ok) << w.file << ": " << fed.message;
        EXPECT_EQ(w.heights, fed.heights) << w.file;
    }
}

// netpbm's reader of a PGM as plain text: the maximum and the values.
std::vector<unsigned> netpbm_values(const std::string& path, unsigned& maxval) {
    const run_result r = run_command({"pamtopnm", "-plain", path});
    EXPECT_EQ(0, r.status) << "pamtopnm (netpbm) must be installed: " << r.err;
    std::istringstream text(r.out);
    std::string magic;
    unsigned w = 0, h = 0;
    text >> magic >> w >> h >> maxval;
    std::vector<unsigned> v(std::size_t{w} * h);
    for (unsigned& x : v) text >> x;
    EXPECT_EQ("P2", magic);
    return v;
}

TEST(ReadFieldDamage, PgmHeadersReadAsNetpbmReadsThem) {
    std::string ramp8, ramp16;
    for (int k = 0; k < 16; ++k) {
        const int v = k == 15 ? 255 : 16 * k;
        ramp8 += static_cast<char>(v);
        ramp16 += static_cast<char>(v);
        ramp16 += static_cast<char>(255 - v);
    }
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"comment-after-max.pgm", "P5 4 4 255#c\n" + ramp8},
        {"comment-cr-after-max.pgm", "P5 4 4 255#c\r" + ramp8},
        {"plain.pgm", "P5 4 4 255\n" + ramp8},
        {"crlf.pgm", "P5\r\n4 4\r\n255\r" + ramp8},
        {"comments-between.pgm", "P5\n# made by hand\n4 # wide\n4\n# tall\n255\n" + ramp8},
        {"other-end-of-max.pgm", "P5 4 4 255X" + ramp8},
        {"comment-after-16bit-max.pgm", "P5 4 4 65535#\n" + ramp16},
        {"text.pgm", "P2 4 4 255#c\n0 16 32 48 64 80 96 112 128 144 160 176 192 208 224 255\n"},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        const std::string path = dir / c.file;
        write_text(path, c.bytes);
        unsigned maxval = 0;
        const std::vector<unsigned> expected = netpbm_values(path, maxval);
        const read_field_result r = read_field(path, widest);
        ASSERT_TRUE(r.ok) << c.file << ": " << r.message;
        ASSERT_EQ(expected.size(), r.heights.size()) << c.file;
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_FLOAT_EQ(static_cast<float>(expected[k] / static_cast<double>(maxval)),
                            r.heights[k])
                << c.file << " at " << k;
    }
}

// hevrit's own TIFF rewritten by libtiff's tiffcp in the layouts other
// programs write: every one reads as the same heights.
TEST(ReadFieldDamage, TiffLayoutsOfLibtiffsTools) {
    scratch_dir dir;
    const run_result made =
        run_hevrit({"-m", "40", "-s", "3", "-t", "tif", "-n", "f.tif"}, dir.path());
    ASSERT_EQ(0, made.status) << made.out << made.err;
    const read_field_result original = read_field(dir / "f.tif", widest);
    ASSERT_TRUE(original.ok) << original.message;
    const std::vector<std::vector<std::string>> layouts = {
        {"-c", "none"},
        {"-c", "lzw"},
        {"-c", "packbits"},
        {"-c", "zip:p3"},
        {"-c", "none", "-r", "1"},
        {"-c", "none", "-t", "-w", "16", "-l", "32"},
        {"-c", "zip", "-t", "-w", "32", "-l", "16"},
        {"-c", "lzw", "-t", "-w", "48", "-l", "48"},
        {"-c", "none", "-B"},
        // Codecs without a known densest code: the heights grow as decoded.
        {"-c", "zstd"},
        {"-c", "lzma", "-t", "-w", "16", "-l", "16"},
    };
    int k = 0;
    for (const auto& layout : layouts) {
        const std::string name = "copy" + std::to_string(k++) + ".tif";
        std::vector<std::string> argv = {"tiffcp"};
        argv.insert(argv.end(), layout.begin(), layout.end());
        argv.push_back((dir / "f.tif").string());
        argv.push_back((dir / name).string());
        const run_result r = run_command(argv);
        ASSERT_EQ(0, r.status) << "tiffcp (libtiff-tools) must be installed: " << r.err;
        const read_field_result copy = read_field(dir / name, widest);
        EXPECT_TRUE(copy.ok) << name << ": " << copy.message;
        EXPECT_EQ(original.heights, copy.heights) << name;
    }
}

// Under a limit on the address space, a file whose claim passes every check
// but whose heights do not fit is refused naming the file, by each reader.
// The files are sparse: their length is real, their blocks are not.
TEST(ReadFieldDamage, NoMemoryNamesTheFile) {
    if (built_with_asan)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
    scratch_dir dir;
    constexpr std::uint32_t side = 16384;
    auto sparse = [&](const std::string& name, const std::string& head, std::uint64_t length) {
        write_text(dir / name, head);
        fs::resize_file(dir / name, length);
    };
    sparse("big.pgm", "P5 16384 16384 255\n", 19 + std::uint64_t{side} * side);
    std::string tif = float_tiff(side, side, 0, 0);
    sparse("big.tif", tif, tif.size() + std::uint64_t{side} * side * 4);
    // The header, then an image data chunk long enough for deflate to make
    // the rows of; libpng stops at its start, where the allocation comes.
    std::string png = png_claiming(side);
    png.resize(png.size() - 24);  // drop the empty IDAT and the IEND
    put32_big(png, 1u << 20);
    png += "IDAT";
    sparse("big.png", png, png.size() + (1u << 20) + 4);
    for (const char* file : {"big.pgm", "big.tif", "big.png"}) {
        const run_result r =
            run_command({"sh", "-c", "ulimit -v 524288; exec \"$0\" \"$@\"", hevrit_binary(),
                         "-from", file, "-t", "r16", "-n", "out.r16"},
                        dir.path());
        EXPECT_EQ(1, r.status) << file << r.out << r.err;
        EXPECT_NE(std::string::npos,
                  r.out.find(std::string("-from: ") + file +
                             ": there is not enough memory for a 16384 x 16384 field\n"))
            << file << ": " << r.out << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.r16")) << file;
    }
}

}  // namespace
