// The pit cuts of the erosion stage (pit_cuts.h).
#include "synthesis/pit_cuts.h"

#include <algorithm>
#include <cstddef>

#include "synthesis/pit_flood.h"

namespace hevrit::pit_cuts {

namespace {

// Lines per block of the search for pits: fixed, so the split of the work
// does not depend on the thread count.
constexpr int pit_lines = 16;

}  // namespace

void update_receivers(const drainage::grid& g, const drainage::outlets& out,
                      std::uint32_t* receiver, const std::vector<std::uint32_t>& changed,
                      double diagonal_weight) {
    const auto un = static_cast<std::size_t>(g.n);
    for (const std::uint32_t k : changed) {
        receiver[k] = drainage::steepest_receiver(g, out, k, diagonal_weight);
        drainage::for_each_neighbour(g.n, g.wrap, static_cast<int>(k / un),
                                     static_cast<int>(k % un), [&](std::size_t nb, bool) {
                                         receiver[nb] = drainage::steepest_receiver(
                                             g, out, nb, diagonal_weight);
                                     });
    }
}

bool breach_pits(const drainage::grid& g, const drainage::outlets& out,
                 const std::uint32_t* receiver, std::uint32_t* mark, std::uint32_t* parent,
                 breach_scratch& w, worker_pool& pool) {
    using namespace drainage;
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = g.count();
    const std::size_t blocks = block_count(un, pit_lines);
    const std::size_t block_samples = pit_lines * un;
    w.found.resize(blocks);
    pool.for_each_block(blocks, [&](std::size_t b) {
        w.found[b].clear();
        const std::size_t k1 = std::min(count, (b + 1) * block_samples);
        for (std::size_t k = b * block_samples; k < k1; ++k) {
            mark[k] = unvisited;
            if ((receiver[k] & index_mask) == k && !out.contains(g, k))
                w.found[b].push_back(static_cast<std::uint32_t>(k));
        }
    });
    w.pits.clear();
    for (const auto& f : w.found) w.pits.insert(w.pits.end(), f.begin(), f.end());
    // Lowest first, by height alone where heights differ: the order does
    // not follow where the field's indices begin, so a shifted periodic
    // field is cut as the shifted field.
    std::sort(w.pits.begin(), w.pits.end(), [&](std::uint32_t a, std::uint32_t b) {
        return flood_key(g[a], a) < flood_key(g[b], b);
    });
    w.changed.clear();
    // The whole field: every sample known, every one reachable.
    struct whole_field {
        const grid& g;
        float height(std::size_t k) const { return g[k]; }
        static bool known(std::size_t) { return true; }
        static bool reach(std::size_t) { return true; }
    } src{g};
    bool all = true;
    for (const std::uint32_t p : w.pits) {
        // Each visited sample's stamp stays p: no later pit shares it.
        const flood_end end = flood_pit(out, p, p, src, mark, parent, w.front, w.path, w.heights);
        if (end == flood_end::no_way_out) all = false;
        if (end != flood_end::cut) continue;
        for (std::size_t i = 0; i < w.path.size(); ++i) {
            g[w.path[i]] = std::min(g[w.path[i]], w.heights[i]);
            w.changed.push_back(w.path[i]);
        }
    }
    return all;
}

}  // namespace hevrit::pit_cuts
