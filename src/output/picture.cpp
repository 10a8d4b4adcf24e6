// The geometry of the pictures (blocks, the field lines each reads, slope
// stencils, the preview's reduction weights) and the two ways of writing
// one: blocks made in parallel from a field in memory, or from lines that
// arrive one by one.
#include "output/picture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>

#include "output/output_file.h"
#include "synthesis/mesh.h"

namespace hevrit {

namespace {

// Picture lines per block: enough work per block to share out, few enough
// that a wave of blocks stays small beside the field.
constexpr std::int64_t normal_lines_per_block = 32;
constexpr std::int64_t preview_lines_per_block = 16;
// Blocks made but not yet written, at most. The file does not depend on it;
// it bounds the memory of the blocks waiting for the writer.
constexpr std::size_t blocks_in_flight = 64;

}  // namespace

double default_relief(std::int64_t n) {
    return static_cast<double>(n) / 8.0;
}

picture_plan::picture_plan(const picture_settings& s) : s_(s) {
    const std::int64_t side = s_.side;
    if (s_.kind == picture_kind::normals) {
        out_side_ = side;
        lines_per_block_ = normal_lines_per_block;
    } else {
        out_side_ = std::min(side, max_preview_side);
        lines_per_block_ = preview_lines_per_block;
        // Field position x covers [x T, (x + 1) T) and picture position c
        // covers [c S, (c + 1) S) in units of 1 / (S T) of the width: the
        // weight of x in c is their overlap, and the weights of c add up
        // to S.
        const auto S = static_cast<std::uint64_t>(side);
        const auto T = static_cast<std::uint64_t>(out_side_);
        const auto count = static_cast<std::size_t>(out_side_);
        from_.resize(count);
        count_.resize(count);
        at_.resize(count);
        for (std::uint64_t c = 0; c < T; ++c) {
            const std::uint64_t x0 = c * S / T;
            const std::uint64_t x1 = ((c + 1) * S + T - 1) / T;
            from_[c] = static_cast<std::int64_t>(x0);
            count_[c] = static_cast<std::int64_t>(x1 - x0);
            at_[c] = weights_.size();
            for (std::uint64_t x = x0; x < x1; ++x)
                weights_.push_back(std::min((x + 1) * T, (c + 1) * S) - std::max(x * T, c * S));
        }
    }
    blocks_ = static_cast<std::size_t>((out_side_ + lines_per_block_ - 1) / lines_per_block_);
    across_.resize(static_cast<std::size_t>(side));
    for (std::int64_t x = 0; x < side; ++x) across_[static_cast<std::size_t>(x)] = stencil_at(x);
    if (s_.kind == picture_kind::preview) {
        grid_across_.resize(static_cast<std::size_t>(out_side_));
        for (std::int64_t c = 0; c < out_side_; ++c)
            grid_across_[static_cast<std::size_t>(c)] = grid_stencil_at(c);
    }
}

namespace {

// The neighbours whose difference gives the slope at i on a grid of side
// lines that repeats after period lines (side is period, or period + 1
// when the last line repeats the first), and the factor that makes the
// difference a slope per line: central differences, wrapped or one-sided
// at the border.
struct grid_shape {
    std::int64_t period, side;
    bool wrap;
};

template <class Stencil>
Stencil stencil_on(const grid_shape& g, std::int64_t i) {
    if (g.wrap) {
        // Line N, where the written field repeats line 0, has the
        // neighbours of line 0.
        const std::int64_t lo = i == 0 ? g.period - 1 : i - 1;
        const std::int64_t hi = (i + 1) % g.period;
        return {lo, hi, 0.5};
    }
    if (g.side == 1) return {0, 0, 0.0};
    if (i == 0) return {0, 1, 1.0};
    if (i == g.side - 1) return {g.side - 2, g.side - 1, 1.0};
    return {i - 1, i + 1, 0.5};
}

}  // namespace

picture_plan::stencil picture_plan::grid_stencil_at(std::int64_t i) const {
    if (!reduced()) return stencil_at(i);
    return stencil_on<stencil>({out_side_, out_side_, s_.wrap}, i);
}

std::int64_t picture_plan::grid_first(std::int64_t o) const {
    return o * s_.side / out_side_;
}

std::int64_t picture_plan::grid_end(std::int64_t o) const {
    return ((o + 1) * s_.side + out_side_ - 1) / out_side_;
}

std::vector<std::int64_t> picture_plan::grid_lines_of(std::size_t b) const {
    std::vector<std::int64_t> lines;
    for (std::int64_t o = first_line(b); o < end_line(b); ++o) {
        const stencil st = grid_stencil_at(o);
        lines.insert(lines.end(), {o, st.lo, st.hi});
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

picture_plan::stencil picture_plan::stencil_at(std::int64_t i) const {
    return stencil_on<stencil>({s_.period, s_.side, s_.wrap}, i);
}

std::int64_t picture_plan::first_line(std::size_t b) const {
    return static_cast<std::int64_t>(b) * lines_per_block_;
}

std::int64_t picture_plan::end_line(std::size_t b) const {
    return std::min(out_side_, first_line(b) + lines_per_block_);
}

std::vector<std::int64_t> picture_plan::lines_of(std::size_t b) const {
    std::vector<std::int64_t> lines;
    if (s_.kind == picture_kind::preview) {
        lines = grid_lines_of(b);
        if (reduced()) {
            // The field lines of the averaged grid lines.
            std::vector<std::int64_t> field;
            for (const std::int64_t o : lines)
                for (std::int64_t i = grid_first(o); i < grid_end(o); ++i) field.push_back(i);
            lines.swap(field);
        }
    } else {
        for (std::int64_t i = first_line(b); i < end_line(b); ++i) {
            const stencil st = stencil_at(i);
            lines.insert(lines.end(), {i, st.lo, st.hi});
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

void picture_plan::encode(std::size_t b, std::span<const float* const> lines, deflated_block& out,
                          picture_scratch& scratch) const {
    if (s_.kind == picture_kind::normals)
        encode_normals(b, lines, scratch);
    else
        encode_preview(b, lines, scratch);
    deflate_block(scratch.filtered, b + 1 == blocks_,
                  s_.kind == picture_kind::normals ? deflate_kind::noisy : deflate_kind::smooth,
                  scratch.deflater, out);
}

picture_outcome write_picture(const picture_plan& plan, const std::string& name,
                              const line_gatherer& gather, const block_runner& run,
                              temp_watch* watch, std::unique_ptr<output_file>* finished) {
    std::unique_ptr<output_file> f = output_file::open(name, watch);
    if (!f) return {errno != 0 ? errno : -1, true};
    const std::size_t blocks = plan.blocks();
    const auto side = static_cast<std::size_t>(plan.settings().side);
    // Floats between the starts of two gathered lines beyond the side:
    // without them a power-of-two side puts every line of a block in the
    // same cache set while the gather writes them position by position.
    const std::size_t stride = side + 16;
    rgb_png_stream png(*f, plan.width(), plan.height());

    // One job of blocks + 1 tasks: task 0 writes the blocks in order while
    // the others make them. Block b is made into slot b mod window, by
    // whichever task claims it first: its own task, or the writer when it
    // comes to a block nobody has taken. A maker whose slot still holds a
    // block not yet written waits for the writer, or, while the writer has
    // not started (a runner that does not take task 0 first), leaves the
    // block to it; so any order of the tasks, one thread alone included,
    // ends. The bytes do not depend on who made what.
    const std::size_t window = std::min(blocks, blocks_in_flight);
    std::vector<deflated_block> slots(window);
    std::vector<picture_scratch> scratch(std::max<std::size_t>(run.workers, 1));
    enum : int { free_block = 0, claimed = 1, made = 2 };
    std::unique_ptr<std::atomic<int>[]> state(new std::atomic<int>[blocks]);
    for (std::size_t b = 0; b < blocks; ++b) state[b].store(free_block);
    std::atomic<std::size_t> written{0};
    std::atomic<bool> writing{false};
    std::atomic<bool> stop{false};  // a block failed or the file did: make no more

    auto finish_block = [&](std::size_t b) {
        state[b].store(made);
        state[b].notify_all();
    };
    // Makes claimed block b on worker, unless it is given back; false then.
    auto make = [&](std::size_t b, std::size_t worker) {
        for (std::size_t w = written.load(); w + window <= b; w = written.load()) {
            if (!writing.load()) {
                state[b].store(free_block);
                state[b].notify_all();
                return false;
            }
            written.wait(w);
        }
        deflated_block& slot = slots[b % window];
        try {
            if (stop.load()) {
                slot.ok = false;
            } else {
                const std::vector<std::int64_t> lines = plan.lines_of(b);
                picture_scratch& room = scratch[worker];
                room.samples.resize(lines.size() * stride);
                gather(lines, room.samples.data(), stride);
                room.lines.resize(lines.size());
                for (std::size_t t = 0; t < lines.size(); ++t)
                    room.lines[t] = room.samples.data() + t * stride;
                plan.encode(b, room.lines, slot, room);
            }
        } catch (...) {
            // Memory that ran out: the writer must still see the block done.
            slot.ok = false;
            stop.store(true);
            finish_block(b);
            throw;
        }
        finish_block(b);
        return true;
    };
    auto claim = [&](std::size_t b) {
        int expected = free_block;
        return state[b].compare_exchange_strong(expected, claimed);
    };
    bool made_all = true;
    auto write_blocks = [&](std::size_t worker) {
        for (std::size_t b = 0; b < blocks; ++b) {
            // Block b's slot is free now, so a claim made here always makes.
            for (int s = state[b].load(); s != made; s = state[b].load()) {
                if (s == free_block && claim(b)) {
                    make(b, worker);
                    break;
                }
                if (s == claimed) state[b].wait(claimed);
            }
            deflated_block& slot = slots[b % window];
            if (!slot.ok || f->failed()) {
                made_all = made_all && slot.ok;
                stop.store(true);
            } else {
                png.add(slot);
            }
            written.store(b + 1);
            written.notify_all();
        }
    };
    run.run(blocks + 1, [&](std::size_t task, std::size_t worker) {
        if (task > 0) {
            if (claim(task - 1)) make(task - 1, worker);
            return;
        }
        writing.store(true);
        written.notify_all();
        try {
            write_blocks(worker);
        } catch (...) {
            // Memory that ran out in a block the writer made: release the
            // makers waiting for it before the pool passes the failure on.
            stop.store(true);
            written.store(blocks);
            written.notify_all();
            throw;
        }
    });
    if (!made_all) {
        f->discard();
        return {ENOMEM, false};
    }
    png.finish();
    if (finished != nullptr && !f->failed()) {
        *finished = std::move(f);
        return {};
    }
    if (!f->commit()) return {f->error() != 0 ? f->error() : -1, false};
    return {};
}

std::vector<std::int64_t> stream_order(const picture_settings& s) {
    std::vector<std::int64_t> order;
    order.reserve(static_cast<std::size_t>(s.side));
    const bool far_first = s.wrap && s.period >= 2;
    if (far_first) order.push_back(s.period - 1);
    for (std::int64_t i = 0; i < s.side; ++i)
        if (!(far_first && i == s.period - 1)) order.push_back(i);
    return order;
}

struct picture_stream::impl {
    const picture_plan& plan;
    std::unique_ptr<output_file> f;
    std::unique_ptr<rgb_png_stream> png;
    picture_outcome outcome;
    // The last block that reads each field line.
    std::vector<std::size_t> last_use;
    std::map<std::int64_t, std::vector<float>> held;
    std::size_t next = 0;  // the next block to make
    std::vector<std::int64_t> next_lines;
    deflated_block block;  // the block being made, its room kept
    picture_scratch scratch;

    explicit impl(const picture_plan& p) : plan(p) {}

    void make_ready_blocks() {
        while (next < plan.blocks() && outcome.ok()) {
            std::vector<const float*> at;
            at.reserve(next_lines.size());
            for (const std::int64_t i : next_lines) {
                const auto it = held.find(i);
                if (it == held.end()) return;
                at.push_back(it->second.data());
            }
            plan.encode(next, at, block, scratch);
            if (!block.ok) {
                outcome = {ENOMEM, false};
                return;
            }
            png->add(block);
            ++next;
            for (auto it = held.begin(); it != held.end();)
                it = last_use[static_cast<std::size_t>(it->first)] < next ? held.erase(it)
                                                                          : std::next(it);
            if (next < plan.blocks()) next_lines = plan.lines_of(next);
        }
    }
};

picture_stream::picture_stream(const picture_plan& plan, const std::string& name, temp_watch* watch)
    : p_(std::make_unique<impl>(plan)) {
    p_->f = output_file::open(name, watch);
    if (!p_->f) {
        p_->outcome = {errno != 0 ? errno : -1, true};
        return;
    }
    p_->png = std::make_unique<rgb_png_stream>(*p_->f, plan.width(), plan.height());
    p_->last_use.assign(static_cast<std::size_t>(plan.settings().side), 0);
    for (std::size_t b = 0; b < plan.blocks(); ++b)
        for (const std::int64_t i : plan.lines_of(b)) p_->last_use[static_cast<std::size_t>(i)] = b;
    p_->next_lines = plan.lines_of(0);
}

picture_stream::~picture_stream() {
    if (p_->f) p_->f->discard();
}

void picture_stream::take(std::int64_t i, const float* line) {
    if (!p_->outcome.ok() || p_->next >= p_->plan.blocks()) return;
    if (p_->last_use[static_cast<std::size_t>(i)] < p_->next) return;
    const auto side = static_cast<std::size_t>(p_->plan.settings().side);
    p_->held[i].assign(line, line + side);
    p_->make_ready_blocks();
}

picture_outcome picture_stream::finish() {
    if (p_->outcome.ok() && p_->next < p_->plan.blocks()) p_->outcome = {-1, false};
    if (!p_->outcome.ok()) {
        if (p_->f) p_->f->discard();
        return p_->outcome;
    }
    p_->png->finish();
    if (!p_->f->commit()) p_->outcome = {p_->f->error() != 0 ? p_->f->error() : -1, false};
    return p_->outcome;
}

line_gatherer mesh_line_gatherer(const complex_mesh& mesh, std::int64_t n, std::int64_t shift_x,
                                 std::int64_t shift_y, std::int64_t side) {
    return [&mesh, n, shift_x, shift_y, side](std::span<const std::int64_t> lines, float* out,
                                              std::size_t stride) {
        const auto un = static_cast<std::size_t>(n);
        std::vector<std::size_t> y_of(lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k)
            y_of[k] = static_cast<std::size_t>(((lines[k] + shift_y) % n + n) % n);
        // Position-major, as the mesh is laid out: the lines of a block are
        // mostly neighbours in memory for each position.
        for (std::int64_t j = 0; j < n; ++j) {
            const auto x = static_cast<std::size_t>(((j + shift_x) % n + n) % n);
            const std::size_t base = x * un;
            float* column = out + j;
            for (std::size_t k = 0; k < lines.size(); ++k)
                column[k * stride] = mesh.re(base + y_of[k]);
        }
        if (side > n)
            for (std::size_t k = 0; k < lines.size(); ++k) out[k * stride + un] = out[k * stride];
    };
}

}  // namespace hevrit
