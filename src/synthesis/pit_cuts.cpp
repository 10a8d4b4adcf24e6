// The pit cuts of the erosion stage (pit_cuts.h).
#include "synthesis/pit_cuts.h"

#include <algorithm>
#include <cstddef>

namespace hevrit::pit_cuts {

namespace {

// Lines per block of the search for pits: fixed, so the split of the work
// does not depend on the thread count.
constexpr int pit_lines = 16;

// The next float below x (x finite and above the smallest float).
float float_below(float x) {
    return -drainage::float_above(-x);
}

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
    bool all = true;
    for (const std::uint32_t p : w.pits) {
        const float hp = g[p];
        // Still a pit? An earlier cut may have lowered a neighbour.
        bool lower = false;
        for_each_neighbour(n, g.wrap, static_cast<int>(p / un), static_cast<int>(p % un),
                           [&](std::size_t nb, bool) { lower = lower || g[nb] < hp; });
        if (lower) continue;
        w.front.clear();
        mark[p] = p;
        w.front.push(flood_key(hp, p));
        // The descent from the pit to c along the flood's way, into w.path
        // (c first) and w.heights; false when it does not fit in the float
        // steps between them.
        auto descent = [&](std::uint32_t c) {
            w.path.clear();
            for (std::uint32_t at = c; at != p; at = parent[at]) w.path.push_back(at);
            const std::size_t steps = w.path.size();
            const bool outlet = out.contains(g, c);
            // An outlet no lower than the pit is cut one float step below
            // the last step.
            const double last = g[c] < hp ? static_cast<double>(g[c]) : static_cast<double>(hp);
            w.heights.assign(steps, 0.0f);
            float previous = hp;
            for (std::size_t i = steps; i-- > 1;) {
                const double t = static_cast<double>(steps - i) / static_cast<double>(steps);
                float v = static_cast<float>(static_cast<double>(hp) + (last - hp) * t);
                if (!(v < previous)) v = float_below(previous);
                w.heights[i] = v;
                previous = v;
            }
            w.heights[0] = g[c] < previous ? g[c] : (outlet ? float_below(previous) : previous);
            return w.heights[0] < previous;
        };
        bool cut = false;
        while (!w.front.empty()) {
            const std::uint32_t c = flood_index(w.front.pop());
            if (c != p && (g[c] < hp || out.contains(g, c)) && descent(c)) {
                cut = true;
                break;
            }
            // A way out too close to the pit's height for a descent, or a
            // sample of the hollow: the flood goes on from it.
            for_each_neighbour(n, g.wrap, static_cast<int>(c / un), static_cast<int>(c % un),
                               [&](std::size_t nb, bool) {
                                   if (mark[nb] == p) return;
                                   mark[nb] = p;
                                   parent[nb] = c;
                                   w.front.push(flood_key(g[nb], nb));
                               });
        }
        // Each visited sample's stamp stays p: no later pit shares it.
        if (!cut) {
            all = false;
            continue;
        }
        for (std::size_t i = 0; i < w.path.size(); ++i) {
            g[w.path[i]] = std::min(g[w.path[i]], w.heights[i]);
            w.changed.push_back(w.path[i]);
        }
    }
    return all;
}

}  // namespace hevrit::pit_cuts
