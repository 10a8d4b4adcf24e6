// The passes of the erosion stage over a field whose lines are spread over
// the processes (distributed/drainage.h's line_layout), each giving the
// floats and words the whole-field pass gives (synthesis/erosion_passes.h,
// synthesis/drainage.h) for any split of the lines. The arrays are
// line_fields: every process keeps its own lines at their places in the
// field and receives the few other lines a pass reads, so the passes run
// with the field's own sample indices and a process's memory follows its
// share of the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "distributed/drainage.h"
#include "distributed/line_field.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/erosion_passes.h"

namespace hevrit {

// The own lines of a process as at most two runs [x0, x1) of field lines
// (its lines may run on past line n - 1 to line 0).
struct line_runs {
    int x0[2] = {0, 0};
    int x1[2] = {0, 0};
    int runs = 0;
};
line_runs own_runs(const line_layout& l);

// Whether this process holds field line x.
bool holds_line(const line_layout& l, std::int64_t x);

// Sends each process's first and last lines of field to the processes
// holding the lines beside them, so every process has the line before its
// first and the line after its last (wrapped with the field). Collective.
template <class T>
void swap_beside(const line_layout& l, const line_field<T>& field);

// The smallest and largest of every process's own samples, as a scan of the
// whole field in index order finds them (the first of equal values kept,
// so -0 and +0 come out as the whole field's scan gives them). Collective.
struct height_range {
    float lo, hi;
};
height_range range_of_lines(const line_layout& l, const line_field<float>& h);

// One creep substep (erosion::diffuse) on the own lines of h; the own lines
// of scratch are overwritten. Collective.
void diffuse_distributed(const line_layout& l, const line_field<float>& h,
                         const drainage::outlets& out, double kappa, double critical,
                         const line_field<float>& scratch);

// drainage::steepest_receivers (erosion::receiver_weight) on the own lines:
// receiver words with the field's indices. Returns the number of pits of the whole field.
// Collective.
std::size_t receivers_distributed(const line_layout& l, const line_field<float>& h,
                                  const drainage::outlets& out,
                                  const line_field<std::uint32_t>& receiver);

// drainage::drainage_area on the own lines (1 and the donors' areas in
// neighbour order, in float); returns the rounds of edge lines taken.
// Collective.
int area_distributed(const line_layout& l, const line_field<std::uint32_t>& receiver,
                     const line_field<float>& area);

// erosion::solve of every own sample, each after its receiver; returns the
// rounds taken. Collective.
int solve_distributed(const line_layout& l, const line_field<float>& h,
                      const line_field<std::uint32_t>& receiver, const line_field<float>& area,
                      const line_field<float>& sediment, const erosion::incision& p);

// The passage of the sediment down the flow graph after the solve: each
// sample's cut and what its donors pass (in neighbour order, in float),
// never below nothing, passed on to its receiver; afterwards every sample
// of sediment holds what passed it over its drained area. Returns the
// rounds taken. Collective.
int pass_sediment_distributed(const line_layout& l, const line_field<std::uint32_t>& receiver,
                              const line_field<float>& area, const line_field<float>& sediment);

// erosion::nearest_channel for the own lines of nearest: along each line,
// then the columns, shared out over the processes by transposes of at most
// band columns of every process's share at a time (0: as many as keep the
// transposes' buffers at a few MiB). Collective; band must be the same on
// every process.
void nearest_distributed(const line_layout& l, const line_field<float>& h,
                         const line_field<float>& area, float threshold,
                         const line_field<std::uint32_t>& nearest, std::size_t band = 0);

// erosion::wear_floors on the own lines, taking the heights and areas of
// the channel samples held elsewhere that own samples are worn towards.
// Collective.
void wear_floors_distributed(const line_layout& l, const line_field<float>& h,
                             const drainage::outlets& out, const line_field<float>& area,
                             const line_field<std::uint32_t>& nearest, const erosion::floors& f);

// erosion::sink_border on the own lines. Collective.
void sink_border_distributed(const line_layout& l, const line_field<float>& h, float lo);

// How the stage cuts open the closed depressions of the lines of h, as
// erode_field cuts them (pit_cuts::breach_pits from the pits of receiver,
// receivers_distributed's words, the whole field carved where a pit finds
// no way out; cut_depressions_distributed does), called only when the field
// has a pit: first for the cut before the first step, otherwise for the
// cuts after each step's creep and at the end. Returns false on every
// process when it cannot. Collective.
using depression_cut = std::function<bool(const line_layout& l, const line_field<float>& h,
                                          const drainage::outlets& out,
                                          const line_field<std::uint32_t>& receiver, bool first)>;

// erode_field over the own lines of h (line_fields of the layout's n), the
// same heights for any split of the lines, with cut for the depressions;
// with change (own_samples() floats, line after line from own_first()) each
// own sample's final height less its first. False on every process when
// cut failed (h is then left part way). Collective.
bool erode_lines(const line_layout& l, const line_field<float>& h, const erosion_settings& s,
                 const depression_cut& cut, float* change);

}  // namespace hevrit
