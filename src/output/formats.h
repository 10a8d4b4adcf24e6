// The output formats as one table: code, -type word, default file name,
// whether the file is text, the largest side it can describe, and the
// encoders the writers use. The command line, validation and the writers
// all read it.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/progress.h"
#include "core/settings.h"
#include "output/exr_writer.h"
#include "output/library_file.h"
#include "output/png_writer.h"
#include "output/tif_writer.h"

namespace hevrit {

class output_file;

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

// What a file header says: the settings that made the field and the seed
// the run used.
struct header_facts {
    const settings& s;
    int seed;
    unsigned side;            // of the file: output_side(s), or a tile's
    const std::string& name;  // of the file
    // A tile's place: the tiled field's line and position of its first
    // sample (tile_plan); none for the whole field.
    bool tile = false;
    std::int64_t first_line = 0;
    std::int64_t first_position = 0;
};

// Writes the header of a format; failures are recorded in the file.
using header_writer = void (*)(output_file& f, const header_facts& facts);
// Writes one sample (without a line end) at out, at most 64 bytes; returns
// the end of what it wrote.
using sample_encoder = char* (*)(char* out, float x);
// Writes a line of samples (without its line end).
using row_encoder = void (*)(output_file& f, std::span<const float> row);
// Writes count samples one after another at out, at most 64 bytes each;
// returns the end of what it wrote.
using run_encoder = char* (*)(char* out, const float* x, std::size_t count);

// A format written a whole line at a time through a library (PNG, TIFF):
// set up once the file is open (null when that failed, its messages sent to
// progress), then one call per line (row_writer), finished before the file
// is committed, or released unfinished after a failure elsewhere.
using library_opener = std::unique_ptr<row_writer> (*)(output_file& f, const library_file& what,
                                                       const std::string& name,
                                                       progress_sink& progress);

struct format_info {
    file_format code;
    const char* word;          // the -type word, matched case-insensitively
    const char* default_name;  // used when -name is absent
    bool text;                 // a text format: each line ends with "\n"
    unsigned max_side;         // the widest picture it describes; 0: no limit
    // Null for the formats a library writes.
    header_writer write_header;
    sample_encoder encode_sample;
    row_encoder encode_row;
    run_encoder encode_run;
    // Null for the formats written sample by sample.
    library_opener library;
};

// Encoders of the formats written sample by sample, defined in formats.cpp.
void write_pgm_header(output_file& f, const header_facts& facts);
void write_pg8_header(output_file& f, const header_facts& facts);
void write_tga_header(output_file& f, const header_facts& facts);
void write_oct_header(output_file& f, const header_facts& facts);
void write_mat_header(output_file& f, const header_facts& facts);
// Writes nothing: a raw file is the samples alone.
void write_r16_header(output_file& f, const header_facts& facts);
char* encode_pgm_sample(char* out, float x);  // sample_code as "%lu "
char* encode_pg8_sample(char* out, float x);  // the high byte
char* encode_tga_sample(char* out, float x);  // 0, low byte, high byte
char* encode_oct_sample(char* out, float x);  // the value as "%1.5f "
char* encode_mat_sample(char* out, float x);  // IEEE single, little-endian
char* encode_r16_sample(char* out, float x);  // low byte, high byte

// A whole line through one sample encoder, inlined into the loop.
template <sample_encoder encode>
void encode_row_with(output_file& f, std::span<const float> row);

// A run of samples through one sample encoder, inlined into the loop: a
// call through the table's pointer for every sample took a tenth of the
// save.
template <sample_encoder encode>
char* encode_run_with(char* out, const float* x, std::size_t count);

// In the order in which -type words are tried: the six long-standing words
// first, so a later word never takes one of theirs.
// The widest mesh whose size fits the 16-bit fields of a TGA header.
inline constexpr unsigned tga_max_side = 65535;

inline constexpr format_info formats[] = {
    {file_format::tga, "TGA", "output.tga", false, tga_max_side, write_tga_header,
     encode_tga_sample, encode_row_with<encode_tga_sample>, encode_run_with<encode_tga_sample>,
     nullptr},
    {file_format::pgm, "PGM", "output.pgm", true, 0, write_pgm_header, encode_pgm_sample,
     encode_row_with<encode_pgm_sample>, encode_run_with<encode_pgm_sample>, nullptr},
    {file_format::pg8, "PG8", "output.pgm", false, 0, write_pg8_header, encode_pg8_sample,
     encode_row_with<encode_pg8_sample>, encode_run_with<encode_pg8_sample>, nullptr},
    {file_format::oct, "OCT", "output.oct", true, 0, write_oct_header, encode_oct_sample,
     encode_row_with<encode_oct_sample>, encode_run_with<encode_oct_sample>, nullptr},
    {file_format::mat, "MAT", "output.mat", false, 0, write_mat_header, encode_mat_sample,
     encode_row_with<encode_mat_sample>, encode_run_with<encode_mat_sample>, nullptr},
    {file_format::png, "PNG", "output.png", false, 0, nullptr, nullptr, nullptr, nullptr,
     open_png_output},
    // Raw heights as Unity and Unreal import them.
    {file_format::r16, "R16", "output.r16", false, 0, write_r16_header, encode_r16_sample,
     encode_row_with<encode_r16_sample>, encode_run_with<encode_r16_sample>, nullptr},
    // Full-precision heights for Blender, GDAL, QGIS and terrain tools.
    {file_format::tif, "TIF", "output.tif", false, 0, nullptr, nullptr, nullptr, nullptr,
     open_tif_output},
    // Float heights as the DCC world takes them (Houdini, Nuke, Godot's
    // terrain plugins, Gaea).
    {file_format::exr, "EXR", "output.exr", false, 0, nullptr, nullptr, nullptr, nullptr,
     open_exr_output},
};

// The table entry of a format; every file_format has one.
const format_info& format_of(file_format code);

// The name the file is written under: the settings' name, or the format's
// default name when they give none.
std::string output_name(const settings& s);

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

}  // namespace hevrit
