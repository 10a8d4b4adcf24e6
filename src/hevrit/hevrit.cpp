// The thin layer behind the public header: validation, the generation
// sequence on a pool of the caller's size, the field laid out line after
// line, and the save of such a field and of its pictures, with the
// progress text forwarded to the caller's callback.
#include "hevrit/hevrit.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/formatted.h"
#include "core/pool.h"
#include "core/progress_counters.h"
#include "hevrit/boundary.h"
#include "hevrit/marked_field.h"
#include "hevrit/validate.h"
#include "output/nodata_lines.h"
#include "output/outputs.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"
#include "synthesis/terrain_stats.h"

namespace hevrit {

namespace {

// How often the caller's fraction callback may hear of a running stage.
constexpr std::chrono::milliseconds fraction_interval{100};

// The progress sink over the caller's callbacks; text without a callback
// is dropped, and the stages count their work only for a fraction
// callback.
class callback_sink final : public progress_sink, private progress_listener {
   public:
    explicit callback_sink(const run_options& o) : o_(o) {
        if (o.fraction)
            counters_ = std::make_unique<progress_counters>(static_cast<progress_listener&>(*this),
                                                            fraction_interval);
    }
    void note(std::string_view text) override { send(stream::out, text); }
    void now(std::string_view text) override { send(stream::out, text); }
    void warn(std::string_view text) override { send(stream::err, text); }
    progress_counters* counters() override { return counters_.get(); }

   private:
    void send(stream to, std::string_view text) {
        if (o_.progress && !text.empty()) o_.progress(to, text);
    }
    void fraction(progress_stage stage, std::uint64_t done, std::uint64_t total, bool) override {
        o_.fraction(stage, done, total);
    }
    const run_options& o_;
    std::unique_ptr<progress_counters> counters_;  // last: stopped before the rest goes
};

// Field lines per block of the layout pass: a block reads this many
// adjacent samples of every mesh line, whole cache lines.
constexpr std::size_t layout_lines = 32;

// The n x n values of lines, line after line, into out.
void copy_lines(const line_source& lines, std::size_t un, std::vector<float>& out,
                worker_pool& pool) {
    out.resize(un * un);
    pool.for_each_block(block_count(un, layout_lines), [&](std::size_t b) {
        std::int64_t line[layout_lines];
        const std::size_t first = b * layout_lines;
        const std::size_t count = std::min(un, first + layout_lines) - first;
        for (std::size_t k = 0; k < count; ++k) line[k] = static_cast<std::int64_t>(first + k);
        lines.get(std::span<const std::int64_t>(line, count), out.data() + first * un, un);
    });
}

// The finished mesh as the file shows it, line after line; with cells (1
// for a start cell holding no value, line after line as the start was),
// those samples are the lowest height, as the files show them.
field lay_out(const field_mesh& mesh, int n, const generated& g, worker_pool& pool,
              const std::uint8_t* cells) {
    field f;
    f.side = n;
    f.seed = g.seed;
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t n64 = n;
    const mesh_lines lines(mesh, n, g.shift_x, g.shift_y, n);
    if (cells != nullptr)
        copy_lines(nodata_lines(lines, cells, g.shift_x, g.shift_y, 0.0f), un, f.samples, pool);
    else
        copy_lines(lines, un, f.samples, pool);
    if (!g.erosion_change.empty())
        copy_lines(mesh_lines(g.erosion_change.data(), n, g.shift_x, g.shift_y, n), un,
                   f.erosion_change, pool);
    // The peak in the field's own coordinates.
    f.peak_line = static_cast<int>(((g.peak_y - g.shift_y) % n64 + n64) % n64);
    f.peak_position = static_cast<int>(((g.peak_x - g.shift_x) % n64 + n64) % n64);
    return f;
}

// Cells of the start (line after line) moved as the field's samples are.
std::vector<std::uint8_t> shifted_cells(const std::vector<std::uint8_t>& cells, int n,
                                        const generated& g) {
    const auto un = static_cast<std::size_t>(n);
    const std::int64_t n64 = n;
    std::vector<std::uint8_t> out(un * un);
    for (std::int64_t i = 0; i < n64; ++i) {
        const auto y = static_cast<std::size_t>(((i + g.shift_y) % n64 + n64) % n64);
        for (std::int64_t j = 0; j < n64; ++j) {
            const auto x = static_cast<std::size_t>(((j + g.shift_x) % n64 + n64) % n64);
            out[static_cast<std::size_t>(i) * un + static_cast<std::size_t>(j)] = cells[y * un + x];
        }
    }
    return out;
}

// The generation of s on a pool of the caller's size, laid out; with
// cells, the start's cells holding no value, which come back laid out.
result<field> run_sequence(const settings& s, const start_field* start, const run_options& o,
                           std::vector<std::uint8_t>* cells = nullptr) {
    if (status st = validate(s)) return std::move(*st);
    worker_pool pool(o.threads);
    callback_sink progress(o);
    field_mesh mesh;
    result<generated> g = generate(s, mesh, pool, progress, start);
    if (!g) return g.take_error();
    const bool marked = cells != nullptr && !cells->empty();
    field f = lay_out(mesh, s.mesh_size, *g, pool, marked ? cells->data() : nullptr);
    if (marked) *cells = shifted_cells(*cells, s.mesh_size, *g);
    return f;
}

}  // namespace

const char* library_version_text() {
    return HEVRIT_VERSION_TEXT;
}

int library_version() {
    return HEVRIT_VERSION_MAJOR * 10000 + HEVRIT_VERSION_MINOR * 100 + HEVRIT_VERSION_PATCH;
}

status validate(const settings& s) {
    return guarded<status>([&] { return check_settings(s); });
}

result<field> generate_field(const settings& s, const run_options& options) {
    return guarded<result<field>>([&] { return run_sequence(s, nullptr, options); });
}

namespace {

result<field> run_from(const settings& s, const field& start, const run_options& options,
                       std::vector<std::uint8_t>* cells) {
    if (start.side != s.mesh_size ||
        start.samples.size() !=
            static_cast<std::size_t>(start.side) * static_cast<std::size_t>(start.side) ||
        (cells != nullptr && !cells->empty() && cells->size() != start.samples.size()))
        return error(stream::out, "start field: its side must be the mesh size\n",
                     error_kind::bad_input);
    const start_field from{start.side, start.samples};
    return run_sequence(s, &from, options, cells);
}

}  // namespace

result<field> generate_field_from(const settings& s, const field& start,
                                  const run_options& options) {
    return guarded<result<field>>([&] { return run_from(s, start, options, nullptr); });
}

result<field> generate_field_marked(const settings& s, const field& start,
                                    std::vector<std::uint8_t>& cells, const run_options& options) {
    return guarded<result<field>>([&] { return run_from(s, start, options, &cells); });
}

namespace {

// The laid-out field written as the program writes it: the files of which.
// cells, when given, are the field's cells holding no value, which a float
// TIFF marks.
status write_laid_out(const field& f, const settings& s, const run_options& options,
                      output_choice which, const char* caller,
                      const std::uint8_t* cells = nullptr) {
    if (status st = validate(s)) return st;
    if (f.side != s.mesh_size ||
        f.samples.size() != static_cast<std::size_t>(f.side) * static_cast<std::size_t>(f.side))
        return error(stream::out,
                     std::string(caller) + ": the field's side must be the mesh size\n",
                     error_kind::bad_input);
    callback_sink progress(options);
    worker_pool pool(options.threads);
    const auto side = static_cast<std::int64_t>(output_side(s));
    const field_lines lines(f.samples.data(), f.side, side);
    std::optional<field_lines> change;
    if (f.erosion_change.size() == f.samples.size())
        change.emplace(f.erosion_change.data(), f.side, side);
    std::optional<nodata_lines> marked;
    if (cells != nullptr && s.format == file_format::tif)
        marked.emplace(lines, cells, 0, 0, std::numeric_limits<float>::quiet_NaN());
    return write_outputs(marked ? static_cast<const line_source&>(*marked) : lines, s, f.seed, pool,
                         progress, nullptr, which, change ? &*change : nullptr);
}

}  // namespace

status write_field(const field& f, const settings& s, const run_options& options) {
    return guarded<status>(
        [&] { return write_laid_out(f, s, options, output_choice::field, "write_field"); });
}

status write_field_marked(const field& f, const std::uint8_t* cells, const settings& s,
                          const run_options& options) {
    return guarded<status>(
        [&] { return write_laid_out(f, s, options, output_choice::field, "write_field", cells); });
}

status write_pictures(const field& f, const settings& s, const run_options& options) {
    return guarded<status>([&] {
        return write_laid_out(f, s, options, output_choice::beside_field, "write_pictures");
    });
}

status write_masks(const field& f, const settings& s, const run_options& options) {
    return guarded<status>(
        [&] { return write_laid_out(f, s, options, output_choice::masks, "write_masks"); });
}

terrain_measures measure_terrain(const field& f, bool wrap, const run_options& options) {
    worker_pool pool(options.threads);
    return measure_terrain(f.samples.data(), 1, f.side, wrap, pool);
}

}  // namespace hevrit
