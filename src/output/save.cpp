// The save loop and the open, row and close steps every format goes through.
#include "output/save.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output/formats.h"
#include "run/fatal.h"
#include "run/params.h"

namespace {

// Lines gathered per sweep over the mesh. Consecutive samples of the mesh
// lie on consecutive lines, so a sweep reads this many adjacent samples per
// position: whole cache lines instead of one sample each.
constexpr int lines_per_sweep = 32;
// Floats between the starts of two gathered lines beyond N: without them a
// power-of-two N puts every line of a sweep in the same cache set.
constexpr std::size_t line_padding = 16;

// The largest side the 16-bit size fields of a TGA header can hold.
constexpr int max_tga_side = 65535;

[[noreturn]] void fail_write(output_file& f, const output_params_record& params) {
    const int err = f.error();
    if (const library_writer* library = format_of(params.file_type).library) library->discard();
    f.discard();
    if (err != 0)
        std::fprintf(stderr, "Couldn't write output file: %s\n", std::strerror(err));
    else
        std::fputs("Couldn't write output file\n", stderr);
    std::exit(1);
}

}  // namespace

void put_byte(output_file& f, unsigned b) {
    f.put(static_cast<unsigned char>(b & 255));
}

void write_header_comment(output_file& f, const output_params_record& p) {
    put_text(f, "# from hevrit: -name %s -dim %.2f -power %.2f -mesh %d \n", p.name.c_str(),
             p.dims[0], p.power, p.mesh_size);
    if (p.peak_given) put_text(f, "# -peak %0.2f %0.2f \n", p.peak_x, p.peak_y);
    put_text(f, "# -seed %d \n", p.seed);
    if (p.adim_given)
        for (std::size_t i = 1; i < static_cast<std::size_t>(p.n_dims); ++i)
            put_text(f, "# -ad %0.2f %0.2f \n", p.dims[i], p.dim_scales[i]);
    if (p.craters_on)
        put_text(f, "# -craters %1.1f %1.2f %1.2f\n", p.crater_density, p.crater_depth,
                 p.crater_size);
    if (p.limit_on) put_text(f, "# -limit %1.1e %1.1e\n", p.limit_low, p.limit_high);
    if (p.edge_on) put_text(f, "# -edge \n");
}

std::unique_ptr<output_file> open_output_file(const output_params_record& params) {
    std::unique_ptr<output_file> f = output_file::open(params.name);
    if (!f) fatal_error("Couldn't open output file\n");
    const format_info& format = format_of(params.file_type);
    if (format.library) {
        if (!format.library->open(*f, params)) {
            f->discard();
            return nullptr;
        }
    } else {
        format.write_header(*f, params);
    }
    return f;
}

void end_row(output_file& f, int file_type) {
    if (format_of(file_type).text) f.put('\n');
}

void write_value(output_file& f, float x) {
    const format_info& format = format_of(output_params.file_type);
    if (!format.encode_sample) {
        std::fprintf(stderr, "hevrit internal error - %swrite\n", format.library->name);
        return;
    }
    char* out = f.room(64);
    f.advance(format.encode_sample(out, x));
}

bool write_row(output_file& f, const output_params_record& params, std::span<const float> row) {
    const format_info& format = format_of(params.file_type);
    if (format.library) return format.library->write_row(row);
    format.encode_row(f, row);
    end_row(f, params.file_type);
    return true;
}

bool close_output_file(output_file& f, const output_params_record& params) {
    bool ok = true;
    if (const library_writer* library = format_of(params.file_type).library) ok = library->close();
    if (!ok) {
        f.discard();
        return false;
    }
    return f.commit();
}

void save_field(const complex_mesh& mesh, int n) {
    const output_params_record& params = output_params;
    // With -edge the picture is one line and one position wider than the
    // mesh: line N repeats line 0 and position N repeats position 0 of the
    // shifted field, so the border of one tile is the border of the next.
    const std::size_t side = output_side(params);
    const int lines = static_cast<int>(std::min<std::size_t>(side, lines_per_sweep));
    const auto un = static_cast<std::size_t>(n);
    const std::size_t stride = side + line_padding;
    std::unique_ptr<float[]> block(
        new (std::nothrow) float[static_cast<std::size_t>(lines) * stride]);
    if (!block) {
        std::fputs("Could not allocate memory.\n", stderr);
        std::exit(1);
    }
    if (params.file_type == type_tga && side > static_cast<std::size_t>(max_tga_side)) {
        std::fprintf(stderr, "A TGA file holds at most %d x %d samples; use another -type.\n",
                     max_tga_side, max_tga_side);
        std::exit(1);
    }

    std::fputs("saving...", stdout);
    std::fflush(stdout);
    std::unique_ptr<output_file> f = open_output_file(params);
    if (!f) {
        std::fputs("error opening file.\n", stderr);
        std::exit(1);
    }

    // Line i shows mesh line r = (N + i mod N + shift_y) mod N, position j
    // shows mesh position c = (N + j + shift_x) mod N; both shifts lie in
    // -N..N-1.
    const bool shifted = run_params.peak_given != 0;
    // 64 bits: N + N - 1 need not fit an int.
    const std::int64_t n64 = n;
    const std::int64_t shift_x = shifted ? run_params.shift_x : 0;
    const std::int64_t shift_y = shifted ? run_params.shift_y : 0;
    const auto side64 = static_cast<std::int64_t>(side);
    std::size_t r_of[lines_per_sweep];
    for (std::int64_t first = 0; first < side64; first += lines) {
        const int count = static_cast<int>(std::min<std::int64_t>(lines, side64 - first));
        for (int b = 0; b < count; ++b)
            r_of[b] = static_cast<std::size_t>((n64 + (first + b) % n64 + shift_y) % n64);
        for (int j = 0; j < n; ++j) {
            const auto c = static_cast<std::size_t>((n64 + j + shift_x) % n64);
            const std::size_t base = c * un;
            float* column = block.get() + j;
            for (int b = 0; b < count; ++b)
                column[static_cast<std::size_t>(b) * stride] = mesh.re(base + r_of[b]);
        }
        for (int b = 0; b < count; ++b) {
            float* line = block.get() + static_cast<std::size_t>(b) * stride;
            if (side > un) line[un] = line[0];
            if (!write_row(*f, params, std::span<const float>(line, side))) fail_write(*f, params);
        }
        if (f->failed()) fail_write(*f, params);
    }
    if (!close_output_file(*f, params)) fail_write(*f, params);
    std::fputs("file written\n", stdout);
    std::fflush(stdout);
}
