// An 8-bit RGB PNG whose image data is deflated in independent blocks of
// lines and then joined: each block can be compressed on another thread, and
// the file is the same whatever thread did which block. A block ends on a
// byte boundary (a sync flush) and the last one closes the stream; the
// stream's Adler-32 is combined from the blocks'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace hevrit {

class output_file;

// One block of image data: the deflated bytes of its filtered lines, which
// become one IDAT chunk of their own.
struct deflated_block {
    std::vector<unsigned char> bytes;
    std::uint32_t crc = 0;       // CRC-32 of the chunk: "IDAT" and the bytes
    std::uint32_t adler = 1;     // Adler-32 of the filtered lines
    std::uint64_t raw_size = 0;  // bytes of the filtered lines
    bool ok = false;             // false when the compressor could not start
};

// How the lines are deflated. Measured single-threaded on 4096 x 4096
// terrain (bench/pictures_bench.cpp): a normal map holds few repeated
// strings, and run-length matching took 0.56 s for 37.4 MB against 1.06 s
// for 39.3 MB with the full string search; a preview, smoother, gains from
// the search (7.3 MB against 8.7 MB at 2048 x 2048) for little time.
enum class deflate_kind { noisy, smooth };

// The compressors of one worker, kept from block to block and reset for
// each: zlib's state is a few hundred KiB, which a fresh start would take
// from the system (and give back) for every block. Each kind is started
// when first used.
class block_deflater {
   public:
    block_deflater();
    ~block_deflater();
    block_deflater(block_deflater&&) noexcept;
    block_deflater& operator=(block_deflater&&) noexcept;

   private:
    struct compressor;
    friend void deflate_block(std::span<const unsigned char>, bool, deflate_kind, block_deflater&,
                              deflated_block&);
    std::unique_ptr<compressor> noisy_;
    std::unique_ptr<compressor> smooth_;
};

// Deflates the filtered lines of one block (each a filter-type byte and the
// line's bytes) into out, reusing its room, with the compressors of d (used
// by one block at a time). last: the block that ends the image.
void deflate_block(std::span<const unsigned char> filtered, bool last, deflate_kind kind,
                   block_deflater& d, deflated_block& out);

// Writes line (3 * width bytes of R, G, B) filtered with PNG's Sub filter
// into out (1 + 3 * width bytes). Sub needs nothing from the line above, so
// every block stands alone.
void sub_filter_line(std::span<const unsigned char> line, unsigned char* out);

// The kinds of picture the stream writes: 8-bit RGB (the pictures), and
// the masks' 8- and 16-bit grey and 8-bit RGBA.
enum class png_pixels { rgb8, grey8, grey16, rgba8 };

// Writes the PNG around the blocks into an open output file: signature,
// header and an IDAT chunk with the zlib header first, then one IDAT chunk
// per block in image order, then one with the zlib trailer and the end.
// The chunks' checksums are the blocks' own, so the writer only copies.
// Write failures are recorded in the file.
class rgb_png_stream {
   public:
    rgb_png_stream(output_file& f, std::uint32_t width, std::uint32_t height,
                   png_pixels pixels = png_pixels::rgb8);
    void add(const deflated_block& block);
    void finish();

   private:
    void put_chunk(const char type[4], const unsigned char* data, std::size_t n);

    output_file& f_;
    std::uint32_t adler_ = 1;
};

}  // namespace hevrit
