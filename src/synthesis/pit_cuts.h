// Cutting open the closed depressions of a field that has only a few small
// ones (the hollows the erosion stage's creep leaves behind), each from its
// own pit, instead of flooding the whole field from its outlets.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"

namespace hevrit::pit_cuts {

// What breach_pits keeps between calls, so that its buffers are allocated
// once per run rather than once per step.
struct breach_scratch {
    std::vector<std::vector<std::uint32_t>> found;
    std::vector<std::uint32_t> pits;
    drainage::flood_front front;
    std::vector<std::uint32_t> path;
    std::vector<float> heights;
    // The samples lowered, in the order cut.
    std::vector<std::uint32_t> changed;
};

// Cuts open the closed depressions of g from their pits: the samples that
// are their own receiver in receiver (steepest_receivers' words) and no
// outlet, ranked by flood_key (height, then index: where heights differ
// the ranks follow them, so a shifted periodic field is cut as the shifted
// field), and taken one after another. A pit that an earlier cut gave a
// strictly lower neighbour is passed over; every other one floods on the
// heights the cuts before it left, and its cut is made:
//
// The flood of pit p on heights h: a priority flood from p alone, taking
// samples by flood_key, the neighbours of each taken sample reached once, a
// reached sample's parent the taken sample it was first reached from. It
// ends at the first taken sample c other than p that is lower than p or an
// outlet and admits a descent: along the path c = s_0, s_1, ..., s_m back
// to p (s_m's parent p, steps = m + 1), with last = min(h[c], h[p]), s_i
// for i from m down to 1 takes v_i = float(h[p] + (last - h[p]) (steps -
// i) / steps) (in double), or the float below v_{i+1} (v_{m+1} = h[p])
// where that is not strictly lower; s_0 takes h[c] if h[c] < v_1, else the
// float below v_1 if c is an outlet, else v_1; there is a descent when
// s_0's value is below v_1. The cut lowers each s_i to min(h[s_i], v_i).
//
// A cut lowers a path to a strict descent ending below its pit or at an
// outlet, so it never raises a sample and never leaves a new pit (a sample
// beside the path only gains a lower neighbour); every pit ends with a way
// down, so the water of every sample reaches an outlet. The cuts are
// serial by definition: each flood reads what the cuts before it made.
// (Floods side by side in rounds, a flood winning where its reach meets no
// earlier ranked one's, were measured slower at every thread count: the
// pit of one deep basin per step floods nearly half of all the samples the
// floods reach, and the rounds repeat the floods that lose.)
// Returns false when some flood found no way out (the caller then cuts the
// whole field). mark and parent (n*n words each; mark set to unvisited
// here) and w are scratch; w.changed lists the samples lowered.
bool breach_pits(const drainage::grid& g, const drainage::outlets& out,
                 const std::uint32_t* receiver, std::uint32_t* mark, std::uint32_t* parent,
                 breach_scratch& w, worker_pool& pool);

// After breach_pits: the receivers of the samples it lowered (changed) and
// of their neighbours, the only ones that can change, as steepest_receivers
// gives them with the same diagonal_weight.
void update_receivers(const drainage::grid& g, const drainage::outlets& out,
                      std::uint32_t* receiver, const std::vector<std::uint32_t>& changed,
                      double diagonal_weight = drainage::steepest_descent);

}  // namespace hevrit::pit_cuts
