// The pictures made beside the heightfield from the same finished field: a
// shaded preview (heights coloured by a hypsometric ramp and lit from the
// north-west) and a tangent-space normal map, each an 8-bit RGB PNG.
//
// A picture is cut into fixed blocks of picture lines. Each block is made
// from the field lines it lists, by arithmetic on doubles that rounds the same
// on every machine (no library maths but the exact square root), then
// filtered and deflated on its own. So the file is the same for every thread
// count, and for a program that gathers the lines from several processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output/line_source.h"
#include "output/ordered_writer.h"
#include "output/picture_png.h"

namespace hevrit {

class temp_watch;

enum class picture_kind { preview, normals };

// Larger fields are reduced to this side in the preview: their heights are
// averaged, area-weighted, onto a grid of this side, which is then coloured
// and lit.
inline constexpr std::int64_t max_preview_side = 2048;

struct picture_settings {
    picture_kind kind = picture_kind::preview;
    // The field repeats after period lines and positions (N); the picture is
    // made from side lines of side positions: N, or N + 1 when the written
    // field repeats line and position 0 at its end.
    std::int64_t period = 0;
    std::int64_t side = 0;
    // Slopes wrap around the border as the field does; otherwise they are
    // one-sided differences at the border.
    bool wrap = true;
    // Mesh samples that one unit of height (the field's whole range 0..1)
    // spans; greater than 0.
    double relief = 0.0;
    // Preview: heights below this level (0 < water < 1) show as water; none
    // when water is 0.
    double water = 0.0;
    // Normal map: green grows toward the bottom of the picture (the DirectX
    // convention) instead of toward its top (OpenGL).
    bool green_down = false;
};

// The default relief of a field of period n: an eighth of its side, so the
// same terrain has the same proportions at every mesh size.
double default_relief(std::int64_t n);

// The room one worker reuses from block to block while it makes blocks of
// a picture: blocks of a large picture are megabytes, which fresh buffers
// would take from the system and give back every time. Owned by the call
// that writes the picture, one per worker.
struct picture_scratch {
    std::vector<float> samples;       // the gathered field lines
    std::vector<const float*> lines;  // where each of them starts
    std::vector<double> heights;      // the preview's grid lines
    std::vector<double> codes;        // the normal map's codes of a line
    std::vector<unsigned char> rgb;   // one picture line
    std::vector<unsigned char> filtered;
    block_deflater deflater;
};

class picture_plan {
   public:
    explicit picture_plan(const picture_settings& s);

    const picture_settings& settings() const { return s_; }
    std::uint32_t width() const { return static_cast<std::uint32_t>(out_side_); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(out_side_); }
    std::size_t blocks() const { return blocks_; }

    // The field lines block b is made from, ascending and distinct.
    std::vector<std::int64_t> lines_of(std::size_t b) const;

    // Makes block b into out, reusing its room and scratch's. lines[k] holds
    // field line lines_of(b)[k]: side samples, each in [0, 1].
    void encode(std::size_t b, std::span<const float* const> lines, deflated_block& out,
                picture_scratch& scratch) const;

   private:
    // The picture lines of block b, [first, end).
    std::int64_t first_line(std::size_t b) const;
    std::int64_t end_line(std::size_t b) const;
    // The field lines (or positions) whose difference gives the slope at i,
    // and the factor that turns the difference into a slope per sample.
    struct stencil {
        std::int64_t lo, hi;
        double factor;
    };
    stencil stencil_at(std::int64_t i) const;
    // The same on the preview's grid: the field itself, or, for a field
    // wider than the preview, the grid of its averaged heights, which wraps
    // after out_side_ pixels.
    stencil grid_stencil_at(std::int64_t i) const;
    bool reduced() const { return out_side_ < s_.side; }
    // The grid lines block b of the preview colours, ascending and distinct.
    std::vector<std::int64_t> grid_lines_of(std::size_t b) const;
    // The field lines a line of the averaged grid is made from, [first, end).
    std::int64_t grid_first(std::int64_t o) const;
    std::int64_t grid_end(std::int64_t o) const;
    // Both leave the filtered lines of block b in scratch.filtered.
    void encode_normals(std::size_t b, std::span<const float* const> lines,
                        picture_scratch& scratch) const;
    void encode_preview(std::size_t b, std::span<const float* const> lines,
                        picture_scratch& scratch) const;

    picture_settings s_;
    std::int64_t out_side_ = 0;
    std::size_t blocks_ = 0;
    std::int64_t lines_per_block_ = 0;
    // Preview reduction across a line: picture position c averages field
    // positions from_[c] .. from_[c] + count_[c] - 1 with the weights at
    // weights_[at_[c]...] (the overlap of each sample with the picture pixel).
    std::vector<std::int64_t> from_;
    std::vector<std::int64_t> count_;
    std::vector<std::size_t> at_;
    std::vector<std::uint64_t> weights_;
    // The slope stencil of every position along a line, of the field and of
    // the preview's grid.
    std::vector<stencil> across_;
    std::vector<stencil> grid_across_;
};

// What went wrong with a picture file: 0 when it was written; otherwise the
// errno of the first failure (or -1 when none was known), and whether the
// file could not even be opened.
struct picture_outcome {
    int error = 0;
    bool opening = false;
    bool ok() const { return error == 0; }
};

// A picture being written by the ordered writer, its blocks made from
// lines on up to workers threads. Either the whole file lands under name or
// what was there stays. watch, when given, hears of the temporary file.
class picture_file {
   public:
    picture_file(const picture_plan& plan, const std::string& name, const line_source& lines,
                 std::size_t workers, temp_watch* watch = nullptr);
    ~picture_file();
    picture_file(const picture_file&) = delete;
    picture_file& operator=(const picture_file&) = delete;

    // Whether the file could be opened; blocks() is empty when not.
    const picture_outcome& outcome() const { return outcome_; }
    ordered_blocks& blocks() { return blocks_; }

    // After the blocks (complete: all made and written): completes the file
    // and puts it under its name, or discards it.
    picture_outcome finish(bool complete);

   private:
    const picture_plan& plan_;
    const line_source& lines_;
    picture_outcome outcome_;
    std::unique_ptr<output_file> f_;
    std::unique_ptr<rgb_png_stream> png_;
    std::size_t stride_ = 0;
    ordered_blocks blocks_;
    std::vector<deflated_block> slots_;
    std::vector<picture_scratch> scratch_;
};

// Writes the picture to name alone, its blocks made as run takes them.
picture_outcome write_picture(const picture_plan& plan, const std::string& name,
                              const line_source& lines, const block_runner& run,
                              temp_watch* watch = nullptr);

// A picture made from field lines that arrive one at a time, in the order of
// stream_order: for a program in which one process receives the lines from
// the others. It keeps only the lines that blocks still to be made need.
class picture_stream {
   public:
    picture_stream(const picture_plan& plan, const std::string& name, temp_watch* watch = nullptr);
    ~picture_stream();
    picture_stream(const picture_stream&) = delete;
    picture_stream& operator=(const picture_stream&) = delete;

    // Line i of the field, side samples; copied.
    void take(std::int64_t i, const float* line);
    // After the last line: completes and commits the file.
    picture_outcome finish();

   private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// The order in which a picture_stream takes the field lines: each of the
// side lines once, the one that the first block needs from the far end
// (wrapped) first.
std::vector<std::int64_t> stream_order(const picture_settings& s);

}  // namespace hevrit
