// The passes of one erosion step that work on lines or on samples one at a
// time: hillslope creep, the implicit stream-power solve of a sample, the
// split of the flow graph into independent branches, the nearest channel,
// the valley floors and the sinking border. erode_field (erosion.h) runs
// them over the whole field; each pass that splits over lines also comes in
// a form over a range of lines [x0, x1) of the field, so that a program
// holding the field in slabs of lines can run the pass on its own slab
// (with the neighbouring lines it reads) and get the same bits as the whole
// field's run.
//
// Sample k = x*n + y throughout, x the line, with the grid's global index:
// a pass over lines x0..x1 reads and writes the samples named below only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"

namespace hevrit::erosion {

// Lines per block of the passes split over lines: fixed, so the split of
// the work does not depend on the thread count.
inline constexpr int block_lines = 16;

// How the stage weighs a corner neighbour's drop when it picks a sample's
// one receiver (drainage::steepest_receivers): the neighbour that would
// take the largest share of a multiple-flow-direction split, which keeps
// channels off the diagonals where steepest descent sends half of them.
inline constexpr double receiver_weight = drainage::largest_share;

// The diffusivity of one explicit substep of the creep never passes this on
// an edge: over the eight neighbours (diagonals at half weight) a sample
// keeps at least 64 % of its own height, so steep slopes are worn back
// without the update overshooting a neighbour (which would leave hollows to
// fill).
inline constexpr double kappa_max = 0.06;

// One explicit substep of nonlinear hillslope diffusion over the eight
// neighbours: across an edge of slope s (drop over distance) the flux is
// kappa s / (1 - (s / s_c)^2), bounded by kappa_max. The flux of an edge is
// worked out alike from both of its samples, so what one loses the other
// gains; the outlets keep their heights.
//
// diffuse_lines writes the new heights of lines x0..x1-1 into scratch, line
// x0 at scratch[0] (n floats a line), reading the heights of lines x0-1 to
// x1 (wrapped with the field); it writes nothing of the field. diffuse runs
// it over the whole field in fixed blocks, in parallel, with scratch n*n
// floats, and copies the result back.
void diffuse_lines(const drainage::grid& g, const drainage::outlets& out, double kappa,
                   double critical, int x0, int x1, float* scratch);
void diffuse(const drainage::grid& g, const drainage::outlets& out, double kappa, double critical,
             float* scratch, worker_pool& pool);

// The constants of a step's stream-power solve.
struct incision {
    // K dt of the step.
    double kdt;
    // The channel threshold A_c, in samples.
    double threshold;
    // The share G of the passing sediment that settles.
    double deposition;
    // The field's highest height: nothing is raised above it.
    float hi;
};

// The implicit stream-power step of sample k, once its receiver has its new
// height: E = K (A - A_c)^(1/2) S solved for the new height, with the share
// of the sediment passing k that settles there added, never level with or
// below the receiver. sediment[k] holds on entry the sediment passing k
// (the flux per area the last step left) and on return k's cut, its height
// before less after (negative where it was raised). Reads the receiver's
// height, writes k's only, so samples whose receivers are done may run in
// any order. Inline: it runs once per sample per step.
// The same with k's receiver r given, and whether it is a corner neighbour.
inline void solve(const drainage::grid& g, std::uint32_t r, bool diagonal, const float* area,
                  float* sediment, const incision& p, std::uint32_t k) {
    constexpr double inv_sqrt2 = 0.70710678118654752440;
    const double passing = sediment[k];
    sediment[k] = 0.0f;
    if (r == k) return;
    const float hr = g[r];
    const float hk = g[k];
    const double a = static_cast<double>(area[k]);
    const double f =
        a > p.threshold ? p.kdt * std::sqrt(a - p.threshold) * (diagonal ? inv_sqrt2 : 1.0) : 0.0;
    const double settled = p.deposition * passing;
    double cut = (static_cast<double>(hk) + settled + f * static_cast<double>(hr)) / (1.0 + f);
    // An incision too large for double precision: its limit is the
    // receiver's height.
    if (!(std::fabs(cut) <= std::numeric_limits<float>::max())) cut = static_cast<double>(hr);
    if (cut > p.hi) cut = p.hi;
    float v = static_cast<float>(cut);
    // Level with or below its receiver (rounding, diffusion, the receiver's
    // deposit): lift.
    const float above = std::min(drainage::float_above(hr), p.hi);
    if (!(v >= above)) v = above;
    sediment[k] = static_cast<float>(static_cast<double>(hk) - static_cast<double>(v));
    g[k] = v;
}

inline void solve(const drainage::grid& g, const std::uint32_t* receiver, const float* area,
                  float* sediment, const incision& p, std::uint32_t k) {
    const std::uint32_t w = receiver[k];
    solve(g, w & drainage::index_mask, (w & drainage::diagonal_bit) != 0, area, sediment, p, k);
}

// Samples a branch of the flow graph may drain at most; larger ones belong
// to the trunk, handled in order before (or after) the branches are shared
// out.
inline constexpr std::size_t branch_area = 4096;

// A stretch of the upstream order: one branch of the flow graph, or
// several side by side.
struct run {
    std::size_t from, to;
};

// Splits the order into the trunk (samples draining more than branch_area,
// and the roots) and batches of branches hanging from it: each branch a
// run of the depth-first order as long as its area, independent of the
// others. The batches are fixed by the field, never by the thread count.
// A branch's area is below 2^24, so its float is its exact sample count.
void share_out(std::size_t ordered, const std::uint32_t* order, const std::uint32_t* receiver,
               const float* area, std::vector<run>& batches);
void share_out(std::size_t ordered, const std::uint32_t* order,
               const drainage::receiver_codes& receiver, const float* area,
               std::vector<run>& batches);

// The distance of positions a and b along an axis of side n, the short way
// round when the field wraps.
int axis_gap(int a, int b, int n, bool wrap);

// For every sample the nearest sample (Euclidean distance in samples, across
// the edges of a periodic field) whose area passes threshold, or
// drainage::unvisited where there is none: exact, by lower envelopes of
// parabolas, in two passes.
//
// nearest_in_lines: along y, for lines x0..x1-1, the nearest such sample of
// the same line into nearest[k] (global k), reading area of those lines.
// nearest_in_columns: along x, for the width columns y0..y0+width-1 laid
// out one after the other (column j's sample of line x at columns[j*n + x]),
// each holding nearest_in_lines' results, replaced by the nearest overall.
// nearest_channel runs both over the whole field, in parallel over fixed
// blocks.
void nearest_in_lines(const drainage::grid& g, const float* area, float threshold, int x0, int x1,
                      std::uint32_t* nearest);
void nearest_in_columns(int n, bool wrap, int y0, int width, std::uint32_t* columns);
void nearest_channel(const drainage::grid& g, const float* area, float threshold,
                     std::uint32_t* nearest, worker_pool& pool);

// The shape of the valley floors.
struct floors {
    // The channel threshold: samples draining this much are channels.
    float threshold;
    // The half-width R of a floor over the square root of its channel's
    // area.
    double width;
    // The critical slope of the creep, per sample.
    double critical;
    // The share of the way to the floor worn in one step.
    double rate;
    // Nothing is worn below this.
    float lo;
};

// Valley floors, worn sideways by the channels: a sample within R =
// width sqrt(A) of its nearest channel sample c (A the area c drains, d the
// distance) is worn a share rate (1 - (d/R)^2)^2 of the way down to a floor
// that rises from c's height by S_c R (d/R)^3 / 6, never below lo. Channel
// samples and outlets are left as they are, so each sample depends only on
// its own height and its channel's: any split over lines gives the same
// bits. wear_floors_lines wears lines x0..x1-1, reading nearest and area of
// them and the height and area of each one's nearest channel sample
// (within R of it); wear_floors the whole field in parallel.
void wear_floors_lines(const drainage::grid& g, const drainage::outlets& out, const float* area,
                       const std::uint32_t* nearest, const floors& f, int x0, int x1);
void wear_floors(const drainage::grid& g, const drainage::outlets& out, const float* area,
                 const std::uint32_t* nearest, const floors& f, worker_pool& pool);

// Without wrap the border samples are the outlets, the base level the land
// drains to: each sinks with the land next to it, to the straight
// continuation of the two samples inside it (never rising, never below lo),
// so the border is not left standing as a rim while the inside is worn
// down. A corner continues its diagonal. Each border sample reads only
// samples off the border, so the order does not matter. sink_border_lines
// sinks the border samples of lines x0..x1-1 (reading lines 1 and 2 for
// line 0, n-2 and n-3 for line n-1); nothing with wrap or n < 5.
void sink_border_lines(const drainage::grid& g, float lo, int x0, int x1);
void sink_border(const drainage::grid& g, float lo, worker_pool& pool);

// The numbers a run of the stage works with, from its settings and the
// field: side n, heights from lo to hi before the first pass (base the
// outlets' level of a wrapped field, its lowest height). erode_field and
// the distributed stage both take them from here (defined beside
// erode_field, with the model's constants).
struct run_constants {
    // The field's height range, hi - lo.
    double range;
    // The creep's critical slope, in height per sample.
    double critical;
    // The steps run: 0 when the settings ask for none.
    int step_count;
    // The solve's constants and the floors'.
    incision cut;
    floors floor;
};
run_constants run_constants_of(int n, bool wrap, const erosion_settings& s, float lo, float hi,
                               float base);

}  // namespace hevrit::erosion
