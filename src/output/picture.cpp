// The geometry of the pictures (blocks, the field lines each reads, slope
// stencils, the preview's reduction weights) and the two ways of writing
// one: as a file of the ordered writer, its blocks made in parallel from a
// line source, or from lines that arrive one by one.
#include "output/picture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>

#include "output/output_file.h"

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

picture_file::picture_file(const picture_plan& plan, const std::string& name,
                           const line_source& lines, std::size_t workers, temp_watch* watch)
    : plan_(plan), lines_(lines) {
    f_ = output_file::open(name, watch);
    if (!f_) {
        outcome_ = {errno != 0 ? errno : -1, true};
        return;
    }
    png_ = std::make_unique<rgb_png_stream>(*f_, plan.width(), plan.height());
    // Floats between the starts of two gathered lines beyond the side:
    // without them a power-of-two side puts every line of a block in the
    // same cache set while the gather writes them position by position.
    stride_ = static_cast<std::size_t>(plan.settings().side) + 16;
    blocks_.blocks = plan.blocks();
    blocks_.window = std::min(plan.blocks(), blocks_in_flight);
    slots_.resize(blocks_.window);
    scratch_.resize(std::max<std::size_t>(workers, 1));
    blocks_.make = [this](std::size_t b, std::size_t slot, std::size_t worker) {
        const std::vector<std::int64_t> needed = plan_.lines_of(b);
        picture_scratch& room = scratch_[worker];
        room.samples.resize(needed.size() * stride_);
        lines_.get(needed, room.samples.data(), stride_);
        room.lines.resize(needed.size());
        for (std::size_t t = 0; t < needed.size(); ++t)
            room.lines[t] = room.samples.data() + t * stride_;
        plan_.encode(b, room.lines, slots_[slot], room);
        return slots_[slot].ok;
    };
    blocks_.write = [this](std::size_t, std::size_t slot) {
        if (f_->failed()) return false;
        png_->add(slots_[slot]);
        return true;
    };
}

picture_file::~picture_file() {
    if (f_) f_->discard();
}

picture_outcome picture_file::finish(bool complete) {
    if (!outcome_.ok()) return outcome_;
    if (!complete && !f_->failed()) {
        // A block that could not be made: its memory ran out.
        f_->discard();
        return outcome_ = {ENOMEM, false};
    }
    png_->finish();
    if (!f_->commit()) outcome_ = {f_->error() != 0 ? f_->error() : -1, false};
    f_.reset();
    return outcome_;
}

picture_outcome write_picture(const picture_plan& plan, const std::string& name,
                              const line_source& lines, const block_runner& run,
                              temp_watch* watch) {
    picture_file file(plan, name, lines, run.workers, watch);
    if (!file.outcome().ok()) return file.outcome();
    const std::vector<bool> complete = write_in_order(std::span(&file.blocks(), 1), run);
    return file.finish(complete[0]);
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

}  // namespace hevrit
