// One small encoder per format: the header and the bytes of one sample.
#include "output/formats.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "output/output_file.h"
#include "output/text.h"

namespace hevrit {

const format_info& format_of(file_format code) {
    for (const format_info& f : formats)
        if (f.code == code) return f;
    std::abort();  // the table holds every code of the enumeration
}

std::string output_name(const settings& s) {
    return s.name ? *s.name : std::string(format_of(s.format).default_name);
}

void put_fields(output_file& f, std::span<const header_field> fields) {
    for (const header_field& field : fields) {
        assert(field.width == 4 || field.value >> (8 * field.width) == 0);
        for (int i = 0; i < field.width; ++i)
            f.put(static_cast<unsigned char>(field.value >> (8 * i)));
    }
}

void put_text(output_file& f, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int len = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (len < 0) return;
    const auto size = static_cast<std::size_t>(len);
    if (size < sizeof small) {
        f.write(small, size);
        return;
    }
    // A long file name in a comment line.
    std::vector<char> big(size + 1);
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    f.write(big.data(), size);
}

namespace {

// The comment block of the two PGM formats: the settings that made the
// field, one option per line.
void write_header_comment(output_file& f, const header_facts& facts) {
    const settings& p = facts.s;
    put_text(f, "# from hevrit: -name %s -dim %.2f -power %.2f -mesh %d \n", facts.name.c_str(),
             p.bands[0].dimension, p.power, p.mesh_size);
    if (p.peak)
        put_text(f, "# -peak %0.2f %0.2f \n", static_cast<double>(p.peak->x),
                 static_cast<double>(p.peak->y));
    put_text(f, "# -seed %d \n", facts.seed);
    for (std::size_t i = 1; i < p.bands.size(); ++i)
        put_text(f, "# -ad %0.2f %0.2f \n", p.bands[i].dimension, p.bands[i].weight);
    if (p.craters)
        put_text(f, "# -craters %1.1f %1.2f %1.2f\n", p.crater_density, p.crater_depth,
                 p.crater_size);
    if (p.limit) put_text(f, "# -limit %1.1e %1.1e\n", p.limit->low, p.limit->high);
    if (p.edge) put_text(f, "# -edge \n");
    // A tile says which part of the field it is; -mesh above stays the
    // mesh that made the field.
    if (facts.tile && p.tiles)
        put_text(f, "# -tiles %s%d: line %lld position %lld \n",
                 p.tiles->kind == tile_kind::unreal  ? "unreal "
                 : p.tiles->kind == tile_kind::unity ? "unity "
                                                     : "",
                 p.tiles->count, static_cast<long long>(facts.first_line),
                 static_cast<long long>(facts.first_position));
}

void write_pgm_lines(output_file& f, const header_facts& facts, const char* magic,
                     unsigned max_value) {
    put_text(f, "%s\n", magic);
    write_header_comment(f, facts);
    const unsigned side = facts.side;
    put_text(f, "%u %u\n", side, side);
    put_text(f, "%u\n", max_value);
}

}  // namespace

void write_pgm_header(output_file& f, const header_facts& facts) {
    write_pgm_lines(f, facts, "P2", 65535);
}

void write_pg8_header(output_file& f, const header_facts& facts) {
    write_pgm_lines(f, facts, "P5", 255);
}

void write_tga_header(output_file& f, const header_facts& facts) {
    // Validation has made sure the size fits the 16-bit fields.
    const std::uint32_t n = facts.side;
    const header_field header[] = {
        {1, 0},   // ID length
        {1, 0},   // colour-map type: none
        {1, 2},   // image type: uncompressed true-colour
        {2, 0},   // first colour-map entry
        {2, 0},   // colour-map length
        {1, 0},   // colour-map entry size
        {2, 0},   // x origin
        {2, 0},   // y origin
        {2, n},   // width
        {2, n},   // height
        {1, 24},  // bits per pixel
        {1, 32},  // descriptor: top-left origin, no attribute bits
    };
    put_fields(f, header);
}

void write_oct_header(output_file& f, const header_facts& facts) {
    const unsigned side = facts.side;
    put_text(f, "# name: land\n# type: matrix\n# rows: %u\n# columns: %u\n", side, side);
}

void write_mat_header(output_file& f, const header_facts& facts) {
    const std::uint32_t n = facts.side;
    const header_field header[] = {
        {4, 10},  // type: little-endian IEEE, single-precision data, full matrix
        {4, n},   // rows
        {4, n},   // columns
        {4, 0},   // no imaginary part
        {4, 5},   // length of the name with its NUL
    };
    put_fields(f, header);
    f.write("land", 5);
}

// The importers are told the size; the file is the samples alone.
void write_r16_header(output_file&, const header_facts&) {}

char* encode_pgm_sample(char* out, float x) {
    return put_unsigned_text(out, sample_code(x));
}

char* encode_pg8_sample(char* out, float x) {
    *out++ = static_cast<char>((sample_code(x) >> 8) & 255);
    return out;
}

char* encode_tga_sample(char* out, float x) {
    const std::uint32_t v = sample_code(x);
    out[0] = 0;
    out[1] = static_cast<char>(v & 255);
    out[2] = static_cast<char>((v >> 8) & 255);
    return out + 3;
}

char* encode_oct_sample(char* out, float x) {
    return put_fixed5_text(out, x);
}

char* encode_mat_sample(char* out, float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 255);
    return out + 4;
}

char* encode_r16_sample(char* out, float x) {
    const std::uint32_t v = sample_code(x);
    out[0] = static_cast<char>(v & 255);
    out[1] = static_cast<char>((v >> 8) & 255);
    return out + 2;
}

template <sample_encoder encode>
void encode_row_with(output_file& f, std::span<const float> row) {
    // Room for a run of samples at a time keeps the check out of the
    // per-sample work.
    constexpr std::size_t per_sample = max_number_text;
    constexpr std::size_t run = 1024;
    std::size_t i = 0;
    while (i < row.size()) {
        const std::size_t count = std::min(run, row.size() - i);
        char* out = f.room(count * per_sample);
        for (std::size_t end = i + count; i < end; ++i) out = encode(out, row[i]);
        f.advance(out);
    }
}

template <sample_encoder encode>
char* encode_run_with(char* out, const float* x, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out = encode(out, x[i]);
    return out;
}

template void encode_row_with<encode_pgm_sample>(output_file&, std::span<const float>);
template void encode_row_with<encode_pg8_sample>(output_file&, std::span<const float>);
template void encode_row_with<encode_tga_sample>(output_file&, std::span<const float>);
template void encode_row_with<encode_oct_sample>(output_file&, std::span<const float>);
template void encode_row_with<encode_mat_sample>(output_file&, std::span<const float>);
template void encode_row_with<encode_r16_sample>(output_file&, std::span<const float>);

template char* encode_run_with<encode_pgm_sample>(char*, const float*, std::size_t);
template char* encode_run_with<encode_pg8_sample>(char*, const float*, std::size_t);
template char* encode_run_with<encode_tga_sample>(char*, const float*, std::size_t);
template char* encode_run_with<encode_oct_sample>(char*, const float*, std::size_t);
template char* encode_run_with<encode_mat_sample>(char*, const float*, std::size_t);
template char* encode_run_with<encode_r16_sample>(char*, const float*, std::size_t);

}  // namespace hevrit
