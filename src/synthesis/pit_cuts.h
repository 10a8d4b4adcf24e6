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

// Cuts open the closed depressions of g, one at a time from its pit (a
// sample that is its own receiver in receiver, steepest_receivers' words,
// and no outlet): a flood from the pit, lowest sample first by flood_key,
// until it reaches a sample lower than the pit (or an outlet) that a path
// can descend to; that path (the way the flood took, each sample's parent
// the sample it was reached from) is lowered to a steady descent from the
// pit, so the pit drains through a channel cut in the rim and everything
// else keeps its shape. Lowering a path to a descent never leaves a new
// pit, and each cut ends lower than its pit, so the water of every sample
// reaches an outlet. The pits are taken by flood_key (height, then index),
// one after the other; a pit that an earlier cut gave a lower neighbour is
// skipped. Returns false when some flood found no way out (the caller then
// cuts the whole field). mark and parent (n*n words each; mark set to
// unvisited here) and w are scratch; w.changed lists the samples lowered.
bool breach_pits(const drainage::grid& g, const drainage::outlets& out,
                 const std::uint32_t* receiver, std::uint32_t* mark, std::uint32_t* parent,
                 breach_scratch& w, worker_pool& pool);

// After breach_pits: the receivers of the samples it lowered (changed) and
// of their neighbours, the only ones that can change, as steepest_receivers
// gives them.
void update_receivers(const drainage::grid& g, const drainage::outlets& out,
                      std::uint32_t* receiver, const std::vector<std::uint32_t>& changed);

}  // namespace hevrit::pit_cuts
