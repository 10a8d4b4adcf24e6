// Erosion of the shaped field by water and by hillslope creep: channels
// cut by stream-power incision along a single-receiver flow graph (each
// sample to the neighbour of the largest share of a multiple-flow-direction
// split) above a channel threshold, solved implicitly, after every closed depression has
// been cut open so that all water reaches an outlet; the cut material is
// carried downstream and partly laid down, the channels widen their valleys
// into floors, and hillsides creep by nonlinear diffusion that holds them
// below a critical slope.
#pragma once

#include <cstddef>

#include "core/pool.h"
#include "core/progress.h"
#include "synthesis/mesh.h"

namespace hevrit {

struct erosion_settings {
    // Scales the incision and the wear of the valley floors of every step;
    // 1 is the default look, 0 leaves only the cutting open of depressions
    // and the hillslope creep.
    double amount = 1.0;
    // The critical slope of the hillslope creep, in units of the field's
    // height range per field width (a slope of 1 rises the whole range over
    // one width): hillsides may approach it but creep ever faster as they
    // do.
    double talus = 8.0;
    // The creep of gentle slopes, as kappa = D dt / dx^2 of one explicit
    // substep; near the critical slope it grows up to 0.06. 0 leaves the
    // creep out.
    double diffusion = 0.00667;
    // Explicit substeps of the creep in each step.
    int substeps = 3;
    // The share G of the passing sediment that settles at a sample, over its
    // drained area; 0 carries everything out of the field.
    double deposition = 1.0;
    // Implicit steps the incision is split into; more steps follow the
    // channels' migration more closely at a proportional cost.
    int steps = 10;
    // The half-width of a valley floor over the square root of the area its
    // river drains (both in samples, so the same share of the field at
    // every mesh size): the channels wear the land this near them down
    // towards a floor. 0 leaves the floors out (V-shaped valleys).
    double floor_width = 0.5;
};

// The largest mesh side erode_field accepts.
int erosion_max_side();

// The largest amount whose incision erode_field can still work out in
// double precision on an n*n field of heights within [-1, 1] (the range the
// generation sequence erodes): above it the factor of a step overflows, and
// the cut would be left to the step's guard instead of the stream-power
// solve. Settings validation refuses larger amounts.
double erosion_largest_amount(int n, const erosion_settings& s = {});

// Erodes the n*n heights of field in place. With wrap the field stays
// periodic and its lowest samples are the outlets (the sea every sample
// drains to); without it the border samples are the outlets. The lowest
// samples of a periodic field keep their heights; a border outlet sinks with
// the land next to it when amount is above 0 (and may be cut lower to drain
// a hollow behind it), never rising; every sample stays within the field's
// range, and every other sample
// ends strictly higher than the sample it drains to, so no closed
// depression is left. A finite field stays finite for every finite amount
// and talus. diffusion must lie in [0, 0.06]. Needs 3 <= n <=
// erosion_max_side() (smaller fields are left as they are; larger ones
// return false, untouched). Allocates three arrays of n*n 32-bit words (the
// sediment, the drained area and the order) and one of n*n bytes (the
// receivers) while it runs.
// progress hears of the stage, counted in samples of its passes. With
// change (n*n floats, laid out as the samples: k = x*n + y) it receives
// each sample's final height less its first, in the field's units:
// negative where the stage wore the ground down, positive where it laid
// material down.
bool erode_field(const height_view& field, bool wrap, const erosion_settings& s, worker_pool& pool,
                 progress_sink& progress, float* change = nullptr);
inline bool erode_field(const height_view& field, bool wrap, const erosion_settings& s,
                        worker_pool& pool) {
    silent_sink quiet;
    return erode_field(field, wrap, s, pool, quiet);
}

}  // namespace hevrit
