// The geometry of the pictures: blocks, the field lines each reads, slope
// stencils, the preview's reduction weights; and the making of one block.
#include "output/picture.h"

#include <algorithm>

namespace hevrit {

namespace {

// Picture lines per block: enough work per block to share out, few enough
// that a wave of blocks stays small beside the field.
constexpr std::int64_t normal_lines_per_block = 32;
constexpr std::int64_t preview_lines_per_block = 16;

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

}  // namespace hevrit
