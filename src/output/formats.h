// The output formats as one table: code, -type word, default file name,
// whether the file is text, and the encoders the writers use. The command
// line and the writers both read it.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <span>

#include "output/png_writer.h"
#include "output/tif_writer.h"

class output_file;
struct output_params_record;

// The 16-bit value every integer encoding is made from: trunc(x * 65535),
// the product formed in double. The field is normalised to [0, 1] before it
// is saved, so anything else is a fault upstream; a release build still
// converts such a value to a defined code (NaN and below 0 to 0, above 1 to
// 65535) rather than to an undefined one.
inline std::uint32_t sample_code(float x) {
    assert(!std::isnan(x) && x >= 0.0f && x <= 1.0f);
    double p = static_cast<double>(x) * 65535.0;
    if (!(p > 0.0)) p = 0.0;
    if (p > 65535.0) p = 65535.0;
    return static_cast<std::uint32_t>(p);
}

// Writes the header of a format for the params' mesh size; failures are
// recorded in the file.
using header_writer = void (*)(output_file& f, const output_params_record& params);
// Writes one sample (without a line end) at out, at most 64 bytes; returns
// the end of what it wrote.
using sample_encoder = char* (*)(char* out, float x);
// Writes a line of samples (without its line end).
using row_encoder = void (*)(output_file& f, std::span<const float> row);

// A format written a whole line at a time through a library (PNG, TIFF):
// set up once the file is open, one call per line, finished before the file
// is committed, or released unfinished after a failure elsewhere.
struct library_writer {
    const char* name;  // in the internal error of write_value
    bool (*open)(output_file& f, const output_params_record& params);
    bool (*write_row)(std::span<const float> row);
    bool (*close)();
    void (*discard)();
};

inline constexpr library_writer png_library{"PNG", open_png_output, write_png_row, close_png_output,
                                            discard_png_output};
inline constexpr library_writer tif_library{"TIFF", open_tif_output, write_tif_row,
                                            close_tif_output, discard_tif_output};

struct format_info {
    int code;
    const char* word;          // the -type word, matched case-insensitively
    const char* default_name;  // used when -name is absent
    bool text;                 // a text format: each line ends with "\n"
    // Null for the formats a library writes.
    header_writer write_header;
    sample_encoder encode_sample;
    row_encoder encode_row;
    // Null for the formats written sample by sample.
    const library_writer* library;
};

// Encoders of the formats written sample by sample, defined in formats.cpp.
void write_pgm_header(output_file& f, const output_params_record& params);
void write_pg8_header(output_file& f, const output_params_record& params);
void write_tga_header(output_file& f, const output_params_record& params);
void write_oct_header(output_file& f, const output_params_record& params);
void write_mat_header(output_file& f, const output_params_record& params);
// Writes nothing: a raw file is the samples alone.
void write_r16_header(output_file& f, const output_params_record& params);
char* encode_pgm_sample(char* out, float x);  // sample_code as "%lu "
char* encode_pg8_sample(char* out, float x);  // the high byte
char* encode_tga_sample(char* out, float x);  // 0, low byte, high byte
char* encode_oct_sample(char* out, float x);  // the value as "%1.5f "
char* encode_mat_sample(char* out, float x);  // IEEE single, little-endian
char* encode_r16_sample(char* out, float x);  // low byte, high byte

// A whole line through one sample encoder, inlined into the loop.
template <sample_encoder encode>
void encode_row_with(output_file& f, std::span<const float> row);

// In the order in which -type words are tried: the six long-standing words
// first, so a later word never takes one of theirs.
inline constexpr format_info formats[] = {
    {1, "TGA", "output.tga", false, write_tga_header, encode_tga_sample,
     encode_row_with<encode_tga_sample>, nullptr},
    {0, "PGM", "output.pgm", true, write_pgm_header, encode_pgm_sample,
     encode_row_with<encode_pgm_sample>, nullptr},
    {3, "PG8", "output.pgm", false, write_pg8_header, encode_pg8_sample,
     encode_row_with<encode_pg8_sample>, nullptr},
    {4, "OCT", "output.oct", true, write_oct_header, encode_oct_sample,
     encode_row_with<encode_oct_sample>, nullptr},
    {5, "MAT", "output.mat", false, write_mat_header, encode_mat_sample,
     encode_row_with<encode_mat_sample>, nullptr},
    {2, "PNG", "output.png", false, nullptr, nullptr, nullptr, &png_library},
    // Raw heights as Unity and Unreal import them.
    {6, "R16", "output.r16", false, write_r16_header, encode_r16_sample,
     encode_row_with<encode_r16_sample>, nullptr},
    // Full-precision heights for Blender, GDAL, QGIS and terrain tools.
    {7, "TIF", "output.tif", false, nullptr, nullptr, nullptr, &tif_library},
};

// The table entry of a format code; the code must be one of the table's.
const format_info& format_of(int code);

// One field of a fixed binary header: width bytes (1, 2 or 4) holding value.
struct header_field {
    int width;
    std::uint32_t value;
};

// Writes the fields in order, each little-endian whatever the machine's
// byte order.
void put_fields(output_file& f, std::span<const header_field> fields);

// printf-style text into the file, for headers and comments (never per
// sample).
[[gnu::format(printf, 2, 3)]] void put_text(output_file& f, const char* format, ...);
