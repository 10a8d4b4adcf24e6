// The erosion stage over lines spread over the processes: erode_field's
// passes in erode_field's order, each the distributed pass of
// distributed/erosion.h, with the numbers of the run taken from the same
// place as the whole field's.
#include <algorithm>
#include <vector>

#include "distributed/erosion.h"

namespace hevrit {

namespace {

// The own samples of l in layout order (line after line from own_first()).
template <class Visit>
void each_own(const line_layout& l, Visit&& visit) {
    const auto un = static_cast<std::size_t>(l.n);
    std::size_t at = 0;
    for (std::int64_t t = 0; t < l.own_count(); ++t) {
        const auto x = static_cast<std::size_t>((l.own_first() + t) % l.n);
        for (std::size_t y = 0; y < un; ++y) visit(x * un + y, at++);
    }
}

}  // namespace

bool erode_lines(const line_layout& l, const line_field<float>& h, const erosion_settings& s,
                 const depression_cut& cut, float* change) {
    const int n = l.n;
    if (n < 3) {
        if (change) std::fill(change, change + l.own_samples(), 0.0f);
        return true;
    }
    const height_range extremes = range_of_lines(l, h);
    // The outlets of a wrapped field are its lowest samples, as the whole
    // field's first scan finds them.
    const drainage::outlets out{l.wrap, n, extremes.lo};
    if (change) each_own(l, [&](std::size_t k, std::size_t i) { change[i] = h[k]; });
    const erosion::run_constants c =
        erosion::run_constants_of(n, l.wrap, s, extremes.lo, extremes.hi, out.base);
    const float lo = extremes.lo;
    line_field<std::uint32_t> receiver(n);
    line_field<float> area(n);
    line_field<float> sediment(n);
    // The creep's new heights are made before the areas, the nearest
    // channels after the last walk down the receivers and before the next
    // routing: they borrow those arrays, as erode_field borrows its own.
    const line_field<std::uint32_t> nearest = line_field<std::uint32_t>::borrow(receiver);
    auto cut_open = [&](bool first) {
        if (receivers_distributed(l, h, out, receiver) == 0) return true;
        return cut(l, h, out, receiver, first);
    };
    if (!cut_open(true)) return false;
    for (int step = 0; step < c.step_count; ++step) {
        if (s.diffusion > 0.0 && c.range > 0.0 && c.critical > 0.0)
            for (int sub = 0; sub < s.substeps; ++sub)
                diffuse_distributed(l, h, out, s.diffusion, c.critical, area);
        if (!cut_open(false)) return false;
        receivers_distributed(l, h, out, receiver);
        area_distributed(l, receiver, area);
        solve_distributed(l, h, receiver, area, sediment, c.cut);
        pass_sediment_distributed(l, receiver, area, sediment);
        if (c.floor.rate > 0.0) {
            if (s.floor_width > 0.0) {
                nearest_distributed(l, h, area, c.floor.threshold, nearest);
                wear_floors_distributed(l, h, out, area, nearest, c.floor);
            }
            sink_border_distributed(l, h, lo);
        }
    }
    if (!cut_open(false)) return false;
    if (change)
        each_own(l, [&](std::size_t k, std::size_t i) {
            change[i] =
                static_cast<float>(static_cast<double>(h[k]) - static_cast<double>(change[i]));
        });
    return true;
}

}  // namespace hevrit
