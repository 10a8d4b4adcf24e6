// The output writer and the save loop: the mesh read a sweep of lines at a
// time, each output line handed to the format's encoder or library.
#include "output/save.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/formatted.h"
#include "output/text.h"

namespace hevrit {

namespace {

// Lines gathered per sweep over the mesh. Consecutive samples of the mesh
// lie on consecutive lines, so a sweep reads this many adjacent samples per
// position: whole cache lines instead of one sample each.
constexpr int lines_per_sweep = 32;
// Floats between the starts of two gathered lines beyond N: without them a
// power-of-two N puts every line of a sweep in the same cache set.
constexpr std::size_t line_padding = 16;

// Encoded bytes held at once by a shared save, both sets of blocks together
// (the one being encoded and the one being written): fewer blocks per round
// than the pool has threads when the lines are wide (10 of 32 lines for a
// TGA at 4096). Writing the file is the serial part; at 4096 the save is as
// fast with this as with four times as much.
constexpr std::size_t shared_save_bytes = std::size_t{8} << 20;

// The encoded bytes of one block of lines: used of them are the block's.
struct encoded_block {
    std::vector<char> bytes;
    std::size_t used = 0;
};

// Encodes count gathered lines (at lines, stride floats apart, side samples
// each) through the format's sample encoder into out, each text line with
// its line end.
void encode_lines(const format_info& format, const float* lines, int count, std::size_t stride,
                  std::size_t side, encoded_block& out) {
    // Room for a run of samples at a time keeps the check out of the
    // per-sample work; an unusually long text grows the buffer.
    constexpr std::size_t run = 1024;
    constexpr std::size_t run_room = run * max_number_text + 1;
    const sample_encoder encode = format.encode_sample;
    out.used = 0;
    for (int b = 0; b < count; ++b) {
        const float* line = lines + static_cast<std::size_t>(b) * stride;
        std::size_t i = 0;
        while (i < side) {
            const std::size_t n = std::min(run, side - i);
            if (out.bytes.size() - out.used < run_room)
                out.bytes.resize(std::max(out.bytes.size() * 2, out.used + run_room));
            char* const start = out.bytes.data() + out.used;
            char* at = start;
            for (const std::size_t end = i + n; i < end; ++i) at = encode(at, line[i]);
            out.used += static_cast<std::size_t>(at - start);
        }
        if (format.text) out.bytes[out.used++] = '\n';
    }
}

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
        w->library_ =
            w->format_->library(*w->file_, library_file{s, output_side(s)}, name, progress);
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

namespace {

// The save shared over the pool: rounds of blocks of lines_per_sweep lines.
// In each round the pool's threads gather and encode the round's blocks
// into one set of buffers while one block of the same job writes the
// previous round's set, in line order, to the file; the last set is written
// after the last round. Block boundaries are fixed by the side alone, so
// the bytes are those of the one-thread save.
status save_shared(output_writer& w, const line_filler& fill, int n, std::size_t side,
                   worker_pool& pool) {
    const format_info& format = w.format();
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t n64 = n;
    const std::size_t stride = side + line_padding;
    const std::size_t blocks = block_count(side, lines_per_sweep);
    char probe[max_number_text];
    const auto sample_bytes = static_cast<std::size_t>(format.encode_sample(probe, 1.0f) - probe);
    const std::size_t block_bytes = lines_per_sweep * (side * sample_bytes + 1);
    const std::size_t per_round =
        std::clamp<std::size_t>(shared_save_bytes / (2 * block_bytes), 1,
                                std::min(static_cast<std::size_t>(pool.size()), blocks));

    std::vector<encoded_block> sets[2];
    std::unique_ptr<float[]> gathered;
    try {
        for (std::vector<encoded_block>& set : sets) {
            set.resize(per_round);
            for (encoded_block& e : set) e.bytes.resize(block_bytes + 1024 * max_number_text + 1);
        }
        gathered.reset(new float[per_round * lines_per_sweep * stride]);
    } catch (const std::bad_alloc&) {
        return error(stream::err, "Could not allocate memory.\n");
    }

    // Writes the first count blocks of set, in order, until the file fails.
    const auto write_set = [&](const std::vector<encoded_block>& set, std::size_t count) {
        output_file& f = w.file();
        for (std::size_t k = 0; k < count && !f.failed(); ++k)
            f.write(set[k].bytes.data(), set[k].used);
    };
    const std::size_t rounds = block_count(blocks, per_round);
    std::size_t written_count = 0;  // blocks of the previous round, still to write
    for (std::size_t r = 0; r < rounds; ++r) {
        std::vector<encoded_block>& encoding = sets[r % 2];
        const std::vector<encoded_block>& writing = sets[(r + 1) % 2];
        const std::size_t first_block = r * per_round;
        const std::size_t count = std::min(per_round, blocks - first_block);
        const std::size_t extra = written_count > 0 ? 1 : 0;
        pool.for_each_block(count + extra, [&](std::size_t job) {
            if (job < extra) {
                write_set(writing, written_count);
                return;
            }
            const std::size_t k = job - extra;
            const std::size_t first_line = (first_block + k) * lines_per_sweep;
            const int lines =
                static_cast<int>(std::min<std::size_t>(lines_per_sweep, side - first_line));
            std::int64_t field_line[lines_per_sweep];
            for (int b = 0; b < lines; ++b)
                field_line[b] =
                    static_cast<std::int64_t>(first_line + static_cast<std::size_t>(b)) % n64;
            float* block = gathered.get() + k * lines_per_sweep * stride;
            fill(field_line, lines, block, stride);
            if (side > un)
                for (int b = 0; b < lines; ++b) {
                    float* line = block + static_cast<std::size_t>(b) * stride;
                    line[un] = line[0];
                }
            encode_lines(format, block, lines, stride, side, encoding[k]);
        });
        if (w.file().failed()) return w.fail();
        written_count = count;
    }
    write_set(sets[(rounds + 1) % 2], written_count);
    if (w.file().failed()) return w.fail();
    return w.close();
}

}  // namespace

status save_lines(const settings& s, int seed, const line_filler& fill, progress_sink& progress,
                  temp_watch* watch, worker_pool* pool) {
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
    if (pool && pool->size() > 1 && !w.format().library) {
        if (status st = save_shared(w, fill, n, side, *pool)) return st;
        progress.now("file written\n");
        return {};
    }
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
                  progress_sink& progress, temp_watch* watch, worker_pool* pool) {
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
    return save_lines(s, g.seed, gather, progress, watch, pool);
}

}  // namespace hevrit
