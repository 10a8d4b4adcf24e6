// The PNG container of the pictures, written directly (signature, IHDR, an
// IDAT chunk per block, IEND) around image data that zlib deflates block by
// block.
#include "output/picture_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "output/output_file.h"

namespace hevrit {

namespace {

// The fastest level: the pictures are made beside a save that takes well
// under a second at 4096 x 4096.
constexpr int picture_compression_level = 1;

void put_u32(unsigned char* at, std::uint32_t v) {
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

}  // namespace

struct block_deflater::compressor {
    z_stream z{};
    bool ready = false;
    std::vector<unsigned char> out;  // room for one block's bytes

    explicit compressor(int strategy) {
        // Raw deflate: the zlib header and trailer belong to the whole image.
        ready = deflateInit2(&z, picture_compression_level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    }
    ~compressor() {
        if (ready) deflateEnd(&z);
    }
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;
};

block_deflater::block_deflater() = default;
block_deflater::~block_deflater() = default;
block_deflater::block_deflater(block_deflater&&) noexcept = default;
block_deflater& block_deflater::operator=(block_deflater&&) noexcept = default;

void deflate_block(std::span<const unsigned char> filtered, bool last, deflate_kind kind,
                   block_deflater& deflater, deflated_block& out) {
    out.ok = false;
    out.bytes.clear();
    out.raw_size = filtered.size();
    // zlib counts in unsigned int; a block of lines is far below that for any
    // mesh that fits in memory, and one beyond it is refused.
    if (filtered.size() > (std::size_t{1} << 31)) return;
    std::unique_ptr<block_deflater::compressor>& slot =
        kind == deflate_kind::noisy ? deflater.noisy_ : deflater.smooth_;
    if (!slot)
        slot = std::make_unique<block_deflater::compressor>(
            kind == deflate_kind::noisy ? Z_RLE : Z_DEFAULT_STRATEGY);
    block_deflater::compressor& d = *slot;
    if (!d.ready || deflateReset(&d.z) != Z_OK) return;
    z_stream& z = d.z;
    // Room for the worst case, the sync flush's empty stored block included.
    const std::size_t room = deflateBound(&z, static_cast<uLong>(filtered.size())) + 64;
    if (d.out.size() < room) d.out.resize(room);
    z.next_in = const_cast<unsigned char*>(filtered.data());
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = d.out.data();
    z.avail_out = static_cast<uInt>(room);
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done =
        last ? status == Z_STREAM_END : (status == Z_OK && z.avail_in == 0 && z.avail_out > 0);
    if (!done) return;
    out.bytes.assign(d.out.data(), d.out.data() + (room - z.avail_out));
    out.adler = static_cast<std::uint32_t>(
        adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size())));
    const unsigned char idat[4] = {'I', 'D', 'A', 'T'};
    out.crc =
        static_cast<std::uint32_t>(crc32(crc32(crc32(0L, Z_NULL, 0), idat, 4), out.bytes.data(),
                                         static_cast<uInt>(out.bytes.size())));
    out.ok = true;
}

void sub_filter_line(std::span<const unsigned char> line, unsigned char* out) {
    out[0] = 1;  // filter type Sub
    const std::size_t n = line.size();
    for (std::size_t k = 0; k < n && k < 3; ++k) out[1 + k] = line[k];
    for (std::size_t k = 3; k < n; ++k)
        out[1 + k] = static_cast<unsigned char>(line[k] - line[k - 3]);
}

rgb_png_stream::rgb_png_stream(output_file& f, std::uint32_t width, std::uint32_t height,
                               png_pixels pixels)
    : f_(f) {
    static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    f_.write(signature, sizeof signature);
    unsigned char ihdr[13];
    put_u32(ihdr, width);
    put_u32(ihdr + 4, height);
    // Bits per channel and the colour type: grey 0, RGB 2, RGBA 6.
    ihdr[8] = pixels == png_pixels::grey16 ? 16 : 8;
    ihdr[9] = pixels == png_pixels::rgb8 ? 2 : (pixels == png_pixels::rgba8 ? 6 : 0);
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering, one filter byte per line
    ihdr[12] = 0;  // not interlaced
    put_chunk("IHDR", ihdr, sizeof ihdr);
    // The zlib header: deflate with a 32 KiB window, fastest level, no
    // dictionary; 0x7801 is a multiple of 31 as the format asks.
    const unsigned char zlib_header[2] = {0x78, 0x01};
    put_chunk("IDAT", zlib_header, sizeof zlib_header);
}

void rgb_png_stream::put_chunk(const char type[4], const unsigned char* data, std::size_t n) {
    unsigned char head[8];
    put_u32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    f_.write(head, sizeof head);
    if (n > 0) f_.write(data, n);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, head + 4, 4);
    if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
    unsigned char tail[4];
    put_u32(tail, static_cast<std::uint32_t>(crc));
    f_.write(tail, sizeof tail);
}

void rgb_png_stream::add(const deflated_block& block) {
    adler_ = static_cast<std::uint32_t>(
        adler32_combine(adler_, block.adler, static_cast<z_off_t>(block.raw_size)));
    unsigned char head[8];
    put_u32(head, static_cast<std::uint32_t>(block.bytes.size()));
    std::memcpy(head + 4, "IDAT", 4);
    f_.write(head, sizeof head);
    f_.write(block.bytes.data(), block.bytes.size());
    unsigned char tail[4];
    put_u32(tail, block.crc);
    f_.write(tail, sizeof tail);
}

void rgb_png_stream::finish() {
    unsigned char trailer[4];
    put_u32(trailer, adler_);
    put_chunk("IDAT", trailer, sizeof trailer);
    put_chunk("IEND", nullptr, 0);
}

}  // namespace hevrit
