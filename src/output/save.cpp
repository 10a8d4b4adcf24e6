// The output writer and the save loop: the mesh read a sweep of lines at a
// time, each output line handed to the format's encoder or library.
#include "output/save.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/formatted.h"

namespace hevrit {

namespace {

// Lines gathered per sweep over the mesh. Consecutive samples of the mesh
// lie on consecutive lines, so a sweep reads this many adjacent samples per
// position: whole cache lines instead of one sample each.
constexpr int lines_per_sweep = 32;
// Floats between the starts of two gathered lines beyond N: without them a
// power-of-two N puts every line of a sweep in the same cache set.
constexpr std::size_t line_padding = 16;

}  // namespace

error write_error(int err) {
    if (err != 0)
        return error(stream::err,
                     formatted("Couldn't write output file: %s\n", std::strerror(err)));
    return error(stream::err, "Couldn't write output file\n");
}

result<std::unique_ptr<output_writer>> output_writer::open(const settings& s, int seed,
                                                           progress_sink& progress,
                                                           temp_watch* watch) {
    std::unique_ptr<output_writer> w(new output_writer);
    const std::string name = output_name(s);
    w->format_ = &format_of(s.format);
    w->file_ = output_file::open(name, watch);
    if (!w->file_) return error(stream::out, "Couldn't open output file\n");
    if (w->format_->library) {
        w->library_ = w->format_->library(*w->file_, output_side(s), name, progress);
        if (!w->library_) {
            w->file_->discard();
            return error(stream::err, "error opening file.\n");
        }
    } else {
        w->format_->write_header(*w->file_, header_facts{s, seed});
    }
    return w;
}

bool output_writer::write_row(std::span<const float> row) {
    if (library_) return library_->write_row(row);
    format_->encode_row(*file_, row);
    if (format_->text) file_->put('\n');
    return true;
}

status output_writer::close() {
    if (library_) {
        const bool ok = library_->close();
        library_.reset();
        if (!ok) return fail();
    }
    if (!file_->commit()) return fail();
    return {};
}

error output_writer::fail() {
    const int err = file_->error();
    library_.reset();
    file_->discard();
    return write_error(err);
}

status save_lines(const settings& s, int seed, const line_filler& fill, progress_sink& progress,
                  temp_watch* watch) {
    const int n = s.mesh_size;
    // With the shared edge the picture is one line and one position wider
    // than the mesh: line N repeats line 0 and position N repeats position 0
    // of the shifted field, so the border of one tile is the border of the
    // next.
    const std::size_t side = output_side(s);
    assert(format_of(s.format).max_side == 0 || side <= format_of(s.format).max_side);
    const int lines = static_cast<int>(std::min<std::size_t>(side, lines_per_sweep));
    const auto un = static_cast<std::size_t>(n);
    const std::size_t stride = side + line_padding;
    std::unique_ptr<float[]> block(
        new (std::nothrow) float[static_cast<std::size_t>(lines) * stride]);
    if (!block) return error(stream::err, "Could not allocate memory.\n");

    progress.now("saving...");
    result<std::unique_ptr<output_writer>> opened = output_writer::open(s, seed, progress, watch);
    if (!opened) return opened.take_error();
    output_writer& w = **opened;

    const std::int64_t n64 = n;
    const auto side64 = static_cast<std::int64_t>(side);
    std::int64_t field_line[lines_per_sweep];
    for (std::int64_t first = 0; first < side64; first += lines) {
        const int count = static_cast<int>(std::min<std::int64_t>(lines, side64 - first));
        for (int b = 0; b < count; ++b) field_line[b] = (first + b) % n64;
        fill(field_line, count, block.get(), stride);
        for (int b = 0; b < count; ++b) {
            float* line = block.get() + static_cast<std::size_t>(b) * stride;
            if (side > un) line[un] = line[0];
            if (!w.write_row(std::span<const float>(line, side))) return w.fail();
        }
        if (w.file().failed()) return w.fail();
    }
    if (status st = w.close()) return st;
    progress.now("file written\n");
    return {};
}

status save_field(const complex_mesh& mesh, const settings& s, const generated& g,
                  progress_sink& progress, temp_watch* watch) {
    // Line i shows mesh line r = (N + i mod N + shift_y) mod N, position j
    // shows mesh position c = (N + j + shift_x) mod N; both shifts lie in
    // -N..N-1. 64 bits: N + N - 1 need not fit an int. Consecutive samples
    // of the mesh lie on consecutive lines, so a sweep reads the lines'
    // samples of one position together: whole cache lines.
    const int n = s.mesh_size;
    const std::int64_t n64 = n;
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t shift_x = g.shift_x;
    const std::int64_t shift_y = g.shift_y;
    const line_filler gather = [&](const std::int64_t* lines, int count, float* out,
                                   std::size_t stride) {
        std::size_t r_of[lines_per_sweep];
        for (int b = 0; b < count; ++b)
            r_of[b] = static_cast<std::size_t>((n64 + lines[b] + shift_y) % n64);
        for (int j = 0; j < n; ++j) {
            const auto c = static_cast<std::size_t>((n64 + j + shift_x) % n64);
            const std::size_t base = c * un;
            float* column = out + j;
            for (int b = 0; b < count; ++b)
                column[static_cast<std::size_t>(b) * stride] = mesh.re(base + r_of[b]);
        }
    };
    return save_lines(s, g.seed, gather, progress, watch);
}

}  // namespace hevrit
