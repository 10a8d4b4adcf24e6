// The flood of one pit and the cut it finds, as breach_pits defines them
// (pit_cuts.h), over heights read through an accessor: the whole field
// reads its array, a field spread over processes reads its own lines and
// asks for the others, and both take the same steps in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "synthesis/drainage.h"

namespace hevrit::pit_cuts {

// How a pit's flood ended.
enum class flood_end {
    passed_over,  // an earlier cut gave the pit a strictly lower neighbour
    cut,          // path and heights hold the cut
    no_way_out,   // no sample the flood took admits a descent
    stopped,      // the accessor refused a sample (the flood was not run out)
};

// The next float below x (x finite and above the smallest float).
inline float float_below(float x) {
    return -drainage::float_above(-x);
}

// Whether sample k, of height hk, is an outlet of out (outlets::contains
// with the height already read).
inline bool is_outlet(const drainage::outlets& out, std::size_t k, float hk) {
    if (out.wrap) return hk <= out.base;
    const auto un = static_cast<std::size_t>(out.n);
    const std::size_t x = k / un;
    const std::size_t y = k % un;
    return x == 0 || y == 0 || x + 1 == un || y + 1 == un;
}

// The flood of pit p (breach_pits' definition) on the heights src gives:
//   src.height(k)  the height of sample k;
//   src.known(k)   whether k's height may be read for the still-a-pit test;
//   src.reach(k)   called once before the flood first reads sample k (p
//                  included); false stops the flood.
// A pit with a strictly lower known neighbour is passed over; one with an
// unknown neighbour and no lower known one is stopped. Reached samples get
// mark[k] = stamp and their parent; stamp must differ from every mark left
// in reach of the flood. On cut, path lists the samples to lower (the way
// out first) and heights their new heights; the caller lowers each to the
// smaller of its height and that.
template <class Source>
flood_end flood_pit(const drainage::outlets& out, std::uint32_t p, std::uint32_t stamp, Source& src,
                    std::uint32_t* mark, std::uint32_t* parent, drainage::flood_front& front,
                    std::vector<std::uint32_t>& path, std::vector<float>& heights) {
    using namespace drainage;
    const int n = out.n;
    const bool wrap = out.wrap;
    const auto un = static_cast<std::size_t>(n);
    const float hp = src.height(p);
    // Still a pit? An earlier cut may have lowered a neighbour.
    bool lower = false;
    bool unknown = false;
    for_each_neighbour(n, wrap, static_cast<int>(p / un), static_cast<int>(p % un),
                       [&](std::size_t nb, bool) {
                           if (!src.known(nb))
                               unknown = true;
                           else
                               lower = lower || src.height(nb) < hp;
                       });
    if (lower) return flood_end::passed_over;
    if (unknown || !src.reach(p)) return flood_end::stopped;
    front.clear();
    mark[p] = stamp;
    front.push(flood_key(hp, p));
    // The descent from the pit to c along the flood's way, into path (c
    // first) and heights; false when it does not fit in the float steps
    // between them.
    auto descent = [&](std::uint32_t c, float hc) {
        path.clear();
        for (std::uint32_t at = c; at != p; at = parent[at]) path.push_back(at);
        const std::size_t steps = path.size();
        const bool outlet = is_outlet(out, c, hc);
        // An outlet no lower than the pit is cut one float step below the
        // last step.
        const double last = hc < hp ? static_cast<double>(hc) : static_cast<double>(hp);
        heights.assign(steps, 0.0f);
        float previous = hp;
        for (std::size_t i = steps; i-- > 1;) {
            const double t = static_cast<double>(steps - i) / static_cast<double>(steps);
            float v = static_cast<float>(static_cast<double>(hp) + (last - hp) * t);
            if (!(v < previous)) v = float_below(previous);
            heights[i] = v;
            previous = v;
        }
        heights[0] = hc < previous ? hc : (outlet ? float_below(previous) : previous);
        return heights[0] < previous;
    };
    bool stop = false;
    while (!front.empty()) {
        const std::uint32_t c = flood_index(front.pop());
        const float hc = src.height(c);
        if (c != p && (hc < hp || is_outlet(out, c, hc)) && descent(c, hc)) return flood_end::cut;
        // A way out too close to the pit's height for a descent, or a
        // sample of the hollow: the flood goes on from it.
        for_each_neighbour(n, wrap, static_cast<int>(c / un), static_cast<int>(c % un),
                           [&](std::size_t nb, bool) {
                               if (stop || mark[nb] == stamp) return;
                               if (!src.reach(nb)) {
                                   stop = true;
                                   return;
                               }
                               mark[nb] = stamp;
                               parent[nb] = c;
                               front.push(flood_key(src.height(nb), nb));
                           });
        if (stop) return flood_end::stopped;
    }
    return flood_end::no_way_out;
}

}  // namespace hevrit::pit_cuts
