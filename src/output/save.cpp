// The output writer and the heightfield file as an output of the output
// stage: the field read a block of lines at a time, each line handed to the
// format's encoder or library.
#include "output/save.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/formatted.h"
#include "output/text.h"
#include "output/tiles.h"

namespace hevrit {

namespace {

// Lines per block of the file. Consecutive samples of the mesh lie on
// consecutive lines, so a block read from the mesh takes this many adjacent
// samples per position: whole cache lines instead of one sample each.
constexpr int lines_per_sweep = 32;
// Floats between the starts of two gathered lines beyond N: without them a
// power-of-two N puts every line of a sweep in the same cache set.
constexpr std::size_t line_padding = 16;

// Encoded bytes held at once by the save, the blocks being encoded and those
// waiting to be written together: fewer blocks than two per thread when the
// lines are wide (10 of 32 lines for a TGA at 4096). Writing the file is the serial part; at 4096
// the save is as fast with this as with four times as much.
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
    const run_encoder encode = format.encode_run;
    out.used = 0;
    for (int b = 0; b < count; ++b) {
        const float* line = lines + static_cast<std::size_t>(b) * stride;
        std::size_t i = 0;
        while (i < side) {
            const std::size_t n = std::min(run, side - i);
            if (out.bytes.size() - out.used < run_room)
                out.bytes.resize(std::max(out.bytes.size() * 2, out.used + run_room));
            char* const start = out.bytes.data() + out.used;
            char* const at = encode(start, line + i, n);
            i += n;
            out.used += static_cast<std::size_t>(at - start);
        }
        if (format.text) out.bytes[out.used++] = '\n';
    }
}

}  // namespace

error write_error(int err) {
    if (err != 0)
        return error(stream::err, formatted("Couldn't write output file: %s\n", std::strerror(err)),
                     error_kind::write_failed);
    return error(stream::err, "Couldn't write output file\n", error_kind::write_failed);
}

result<std::unique_ptr<output_writer>> output_writer::open(const settings& s, int seed,
                                                           progress_sink& progress,
                                                           temp_watch* watch) {
    return open(s, seed, output_name(s), output_side(s), false, 0, 0, progress, watch);
}

result<std::unique_ptr<output_writer>> output_writer::open(
    const settings& s, int seed, const std::string& name, unsigned side, std::int64_t first_line,
    std::int64_t first_position, progress_sink& progress, temp_watch* watch) {
    return open(s, seed, name, side, true, first_line, first_position, progress, watch);
}

result<std::unique_ptr<output_writer>> output_writer::open(const settings& s, int seed,
                                                           const std::string& name, unsigned side,
                                                           bool tile, std::int64_t first_line,
                                                           std::int64_t first_position,
                                                           progress_sink& progress,
                                                           temp_watch* watch) {
    std::unique_ptr<output_writer> w(new output_writer);
    w->format_ = &format_of(s.format);
    w->file_ = output_file::open(name, watch);
    if (!w->file_)
        return error(stream::out, "Couldn't open output file\n", error_kind::write_failed);
    if (w->format_->library) {
        w->library_ =
            w->format_->library(*w->file_,
                                library_file{s, side, static_cast<std::uint64_t>(first_line),
                                             static_cast<std::uint64_t>(first_position)},
                                name, progress);
        if (!w->library_) {
            w->file_->discard();
            return error(stream::err, "error opening file.\n", error_kind::write_failed);
        }
    } else {
        w->format_->write_header(
            *w->file_, header_facts{s, seed, side, name, tile, first_line, first_position});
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

// The heightfield file as blocks of lines_per_sweep lines. For the formats
// encoded here each block is gathered and encoded on whichever thread makes
// it and written as bytes; for the formats a library writes, a block is the
// gathered lines, handed to the library in order. Either way block
// boundaries are fixed by the side alone, so the bytes are those of one
// thread.
// The opening and closing progress text of a file; null: none.
struct file_texts {
    const char* opening = "saving...";
    const char* closing = "file written\n";
};

// A tile of the field: its place in the tiled field and the plan it is
// part of.
struct tile_place {
    std::shared_ptr<const tile_plan> plan;
    std::size_t index = 0;
};

class field_file final : public output {
   public:
    field_file(const settings& s, int seed) : s_(s), seed_(seed) {}
    field_file(const settings& s, int seed, tile_place place, std::string opening,
               const char* closing)
        : s_(s), seed_(seed), tile_(std::move(place)), opening_(std::move(opening)) {
        texts_.closing = closing;
    }

    status start(const line_source& lines, std::size_t workers, progress_sink& progress,
                 temp_watch* watch) override {
        lines_ = &lines;
        const tile* t = tile_.plan ? &tile_.plan->tiles[tile_.index] : nullptr;
        side_ = t ? static_cast<std::size_t>(tile_.plan->side) : output_side(s_);
        assert(format_of(s_.format).max_side == 0 || side_ <= format_of(s_.format).max_side);
        assert(t || static_cast<std::size_t>(lines.side()) == side_);
        stride_ = side_ + line_padding;
        if (t) {
            if (!opening_.empty()) progress.now(opening_);
        } else {
            progress.now(texts_.opening);
        }
        result<std::unique_ptr<output_writer>> opened =
            t ? output_writer::open(s_, seed_, t->name, static_cast<unsigned>(side_), t->first_line,
                                    t->first_position, progress, watch)
              : output_writer::open(s_, seed_, progress, watch);
        if (!opened) return opened.take_error();
        w_ = std::move(*opened);
        const format_info& format = w_->format();
        encoded_ = format.library == nullptr;
        std::size_t block_bytes = lines_per_sweep * stride_ * sizeof(float);
        if (encoded_) {
            char probe[max_number_text];
            const auto sample_bytes =
                static_cast<std::size_t>(format.encode_sample(probe, 1.0f) - probe);
            block_bytes = lines_per_sweep * (side_ * sample_bytes + 1);
        }
        // Half the budget for the blocks being made, half for those waiting
        // to be written; at most two per thread.
        // The tiles of a run share it: each of many files needs few blocks
        // in flight to keep the threads busy.
        const std::size_t budget =
            t ? shared_save_bytes / tile_.plan->tiles.size() : shared_save_bytes;
        const std::size_t per_half = std::clamp<std::size_t>(budget / (2 * block_bytes), 1,
                                                             std::max<std::size_t>(workers, 1));
        blocks_.blocks = block_count(side_, lines_per_sweep);
        blocks_.window = std::min(2 * per_half, blocks_.blocks);
        try {
            if (encoded_) {
                encoded_slots_.resize(blocks_.window);
                for (encoded_block& e : encoded_slots_)
                    e.bytes.resize(block_bytes + 1024 * max_number_text + 1);
                gathered_.resize(std::max<std::size_t>(workers, 1));
                for (std::vector<float>& g : gathered_) g.resize(lines_per_sweep * stride_);
            } else {
                gathered_.resize(blocks_.window);
                for (std::vector<float>& g : gathered_) g.resize(lines_per_sweep * stride_);
            }
        } catch (const std::bad_alloc&) {
            w_->fail();
            return error(stream::err, "Could not allocate memory.\n", error_kind::out_of_memory);
        }
        blocks_.make = [this](std::size_t b, std::size_t slot, std::size_t worker) {
            return make(b, slot, worker);
        };
        blocks_.write = [this](std::size_t b, std::size_t slot) { return write(b, slot); };
        return {};
    }

    ordered_blocks& blocks() override { return blocks_; }
    progress_stage stage() const override { return progress_stage::save; }

    status commit(bool complete, progress_sink& progress) override {
        if (!complete || w_->file().failed()) return w_->fail();
        if (status st = w_->close()) return st;
        if (texts_.closing) progress.now(texts_.closing);
        return {};
    }

   private:
    std::size_t lines_in(std::size_t b) const {
        return std::min<std::size_t>(lines_per_sweep, side_ - b * lines_per_sweep);
    }

    bool make(std::size_t b, std::size_t slot, std::size_t worker) {
        std::int64_t line[lines_per_sweep];
        const std::size_t count = lines_in(b);
        for (std::size_t k = 0; k < count; ++k)
            line[k] = static_cast<std::int64_t>(b * lines_per_sweep + k);
        float* to = gathered_[encoded_ ? worker : slot].data();
        if (tile_.plan)
            get_tile_lines(line, count, to);
        else
            lines_->get(std::span<const std::int64_t>(line, count), to, stride_);
        if (encoded_)
            encode_lines(w_->format(), to, static_cast<int>(count), stride_, side_,
                         encoded_slots_[slot]);
        return true;
    }

    // The tile's lines: line k of the tile is line first_line + k of the
    // tiled field (counted from the tile's last line when the engine wants
    // the southern line first), position p is first_position + p; both
    // beyond the field's period wrap around, as -edge does.
    void get_tile_lines(const std::int64_t* tile_lines, std::size_t count, float* to) {
        const tile_plan& plan = *tile_.plan;
        const tile& t = plan.tiles[tile_.index];
        const std::int64_t period = lines_->period();
        std::int64_t source[lines_per_sweep];
        for (std::size_t k = 0; k < count; ++k) {
            const std::int64_t r = plan.south_first ? plan.side - 1 - tile_lines[k] : tile_lines[k];
            source[k] = (t.first_line + r) % period;
        }
        lines_->get_window(std::span<const std::int64_t>(source, count), t.first_position,
                           static_cast<std::int64_t>(side_), to, stride_);
    }

    bool write(std::size_t b, std::size_t slot) {
        output_file& f = w_->file();
        if (f.failed()) return false;
        if (encoded_) {
            f.write(encoded_slots_[slot].bytes.data(), encoded_slots_[slot].used);
            return !f.failed();
        }
        const float* from = gathered_[slot].data();
        for (std::size_t k = 0; k < lines_in(b); ++k)
            if (!w_->write_row(std::span<const float>(from + k * stride_, side_))) return false;
        return !f.failed();
    }

    const settings& s_;
    int seed_;
    const line_source* lines_ = nullptr;
    std::size_t side_ = 0;
    std::size_t stride_ = 0;
    bool encoded_ = true;
    std::unique_ptr<output_writer> w_;
    ordered_blocks blocks_;
    // Encoded: the bytes of each slot and each worker's gathered lines;
    // written by a library: the gathered lines of each slot.
    std::vector<encoded_block> encoded_slots_;
    std::vector<std::vector<float>> gathered_;
    // A tile's: its place and its opening text.
    tile_place tile_;
    std::string opening_;
    file_texts texts_;
};

}  // namespace

std::unique_ptr<output> field_output(const settings& s, int seed) {
    return std::make_unique<field_file>(s, seed);
}

std::vector<std::unique_ptr<output>> tile_outputs(const settings& s, int seed) {
    result<tile_plan> planned = plan_tiles(s);
    // Validation has refused settings without a plan.
    assert(planned);
    auto plan = std::make_shared<const tile_plan>(std::move(*planned));
    std::vector<std::unique_ptr<output>> out;
    const std::size_t count = plan->tiles.size();
    const int k = s.tiles->count;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(std::make_unique<field_file>(
            s, seed, tile_place{plan, i},
            i == 0 ? formatted("saving %d x %d tiles...", k, k) : std::string(),
            i + 1 == count ? "files written\n" : nullptr));
    return out;
}

}  // namespace hevrit
