// One decoder per heightfield format, written from the formats' own
// definitions (never from the writers), shared by every test that reads a
// file back: the format tests, the campaign's judge, the TIFF tag checks
// and the pictures' RGB reader. PNG and TIFF go through their libraries'
// readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A decoded file: lines of samples, line 0 first. Integer formats fill
// codes, the matrix formats fill values.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> codes;
    std::vector<double> values;
    std::string error;      // why the file could not be read
    bool trailing = false;  // bytes follow the format's end (PNG: after IEND)
};

// Little-endian unsigned of width bytes at s[at]; big-endian 32 bits.
std::uint32_t le(const std::string& s, std::size_t at, int width);
std::uint32_t be(const std::string& s, std::size_t at);

picture read_pgm(const std::string& s);               // P2 or P5
picture read_tga(const std::string& s);               // 24-bit true colour, top-left origin
picture read_octave(const std::string& s);            // Octave text matrix
picture read_mat(const std::string& s);               // MAT-file Level 4, single precision
picture read_r16(const std::string& s);               // raw 16-bit, square
picture read_png(const std::filesystem::path& path);  // 16-bit grey
picture read_tif(const std::filesystem::path& path);  // one channel of 32-bit floats
// OpenEXR through OpenImageIO's oiiotool, which turns it into a float TIFF
// (halves widened exactly) for read_tif.
picture read_exr(const std::filesystem::path& path);

// The tags of a TIFF file that say how it is stored.
struct tif_tags {
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    std::uint16_t bits = 0, format = 0, channels = 0, photometric = 0, compression = 0,
                  predictor = 0, planar = 0;
    std::uint32_t strips = 0;
    bool one_picture = false;
    bool big = false;
};
tif_tags read_tif_tags(const std::filesystem::path& path);

// An 8-bit RGB PNG (the pictures beside the heightfield).
struct rgb_picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    bool ok = false;  // read, and stored as true 8-bit RGB
    // Channel k of the pixel at position x of line y.
    int at(std::int64_t x, std::int64_t y, int k) const {
        return rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 +
                   static_cast<std::size_t>(k)];
    }
};
rgb_picture read_png_rgb(const std::filesystem::path& path);
