// The thin layer behind the public header: validation, the generation
// sequence on a pool of the caller's size, the field laid out line after
// line, and the save of such a field and of its pictures, with the
// progress text forwarded to the caller's callback.
#include "hevrit/hevrit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/pool.h"
#include "output/picture_save.h"
#include "output/save.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"
#include "synthesis/terrain_stats.h"

namespace hevrit {

namespace {

// The progress sink over the caller's callback; text without a callback
// is dropped.
class callback_sink final : public progress_sink {
   public:
    explicit callback_sink(const run_options& o) : o_(o) {}
    void note(std::string_view text) override { send(stream::out, text); }
    void now(std::string_view text) override { send(stream::out, text); }
    void warn(std::string_view text) override { send(stream::err, text); }

   private:
    void send(stream to, std::string_view text) {
        if (o_.progress && !text.empty()) o_.progress(to, text);
    }
    const run_options& o_;
};

// Field lines per block of the layout pass: a block reads this many
// adjacent samples of every mesh line, whole cache lines.
constexpr std::size_t layout_lines = 32;

// The finished mesh as the file shows it: line i, position j is the mesh
// sample at x = (j + shift_x) mod N, y = (i + shift_y) mod N.
field lay_out(const complex_mesh& mesh, int n, const generated& g, worker_pool& pool) {
    field f;
    f.side = n;
    f.seed = g.seed;
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t n64 = n;
    f.samples.resize(un * un);
    float* out = f.samples.data();
    pool.for_each_block(block_count(un, layout_lines), [&](std::size_t b) {
        const std::size_t first = b * layout_lines;
        const std::size_t end = std::min(un, first + layout_lines);
        std::size_t y_of[layout_lines];
        for (std::size_t i = first; i < end; ++i)
            y_of[i - first] = static_cast<std::size_t>(
                (static_cast<std::int64_t>(i) + g.shift_y % n64 + n64) % n64);
        for (std::size_t j = 0; j < un; ++j) {
            const auto x = static_cast<std::size_t>(
                (static_cast<std::int64_t>(j) + g.shift_x % n64 + n64) % n64);
            for (std::size_t i = first; i < end; ++i)
                out[i * un + j] = mesh.re(x * un + y_of[i - first]);
        }
    });
    // The peak in the field's own coordinates.
    f.peak_line = static_cast<int>(((g.peak_y - g.shift_y) % n64 + n64) % n64);
    f.peak_position = static_cast<int>(((g.peak_x - g.shift_x) % n64 + n64) % n64);
    return f;
}

result<field> run_sequence(const settings& s, const start_field* start, const run_options& o) {
    if (status st = validate(s)) return std::move(*st);
    worker_pool pool(o.threads);
    callback_sink progress(o);
    complex_mesh mesh;
    result<generated> g = generate(s, mesh, pool, progress, start);
    if (!g) return g.take_error();
    return lay_out(mesh, s.mesh_size, *g, pool);
}

}  // namespace

result<field> generate_field(const settings& s, const run_options& options) {
    return run_sequence(s, nullptr, options);
}

result<field> generate_field_from(const settings& s, const field& start,
                                  const run_options& options) {
    if (start.side != s.mesh_size ||
        start.samples.size() !=
            static_cast<std::size_t>(start.side) * static_cast<std::size_t>(start.side))
        return error(stream::out, "start field: its side must be the mesh size\n");
    const start_field from{start.side, start.samples};
    return run_sequence(s, &from, options);
}

status write_field(const field& f, const settings& s, const run_options& options) {
    if (status st = validate(s)) return st;
    if (f.side != s.mesh_size ||
        f.samples.size() != static_cast<std::size_t>(f.side) * static_cast<std::size_t>(f.side))
        return error(stream::out, "write_field: the field's side must be the mesh size\n");
    callback_sink progress(options);
    const auto un = static_cast<std::size_t>(f.side);
    const line_filler copy = [&](const std::int64_t* lines, int count, float* out,
                                 std::size_t stride) {
        for (int b = 0; b < count; ++b)
            std::memcpy(out + static_cast<std::size_t>(b) * stride,
                        f.samples.data() + static_cast<std::size_t>(lines[b]) * un,
                        un * sizeof(float));
    };
    worker_pool pool(options.threads);
    return save_lines(s, f.seed, copy, progress, nullptr, &pool);
}

status write_pictures(const field& f, const settings& s, const run_options& options) {
    if (status st = validate(s)) return st;
    if (f.side != s.mesh_size ||
        f.samples.size() != static_cast<std::size_t>(f.side) * static_cast<std::size_t>(f.side))
        return error(stream::out, "write_pictures: the field's side must be the mesh size\n");
    callback_sink progress(options);
    worker_pool pool(options.threads);
    const auto un = static_cast<std::size_t>(f.side);
    // Line and position N, with the shared edge, repeat line and position 0.
    const line_gatherer copy = [&](std::span<const std::int64_t> lines, float* out,
                                   std::size_t stride) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            float* to = out + k * stride;
            const auto line = static_cast<std::size_t>(lines[k]) % un;
            std::memcpy(to, f.samples.data() + line * un, un * sizeof(float));
            if (s.edge) to[un] = to[0];
        }
    };
    return save_pictures(s, copy, pool, progress);
}

terrain_measures measure_terrain(const field& f, bool wrap, const run_options& options) {
    worker_pool pool(options.threads);
    return measure_terrain(f.samples.data(), 1, f.side, wrap, pool);
}

}  // namespace hevrit
