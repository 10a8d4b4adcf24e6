// Stream-power erosion, E = K A^m S^n with m = 1/2 and n = 1, solved
// implicitly from the outlets upstream (Braun and Willett 2013): each step
// is one pass in upstream order and is stable for any step length. Heights
// are measured in the field's own range and distances in samples; with
// m = 1/2 the area in samples over the distance in samples is the same
// number as area in field widths squared over distance in field widths, so
// the same settings give the same look at every mesh size.
#include "synthesis/erosion.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/drainage.h"

namespace {

// K t of the whole run at amount 1, in steps of K dt = total / steps: it
// carves the main valleys down to base level and leaves the hill tops
// standing.
constexpr double total_incision = 4.0;

constexpr double sqrt2 = 1.41421356237309504880;
constexpr double inv_sqrt2 = 0.70710678118654752440;

}  // namespace

int erosion_max_side() {
    return drainage::max_side;
}

bool erode_field(complex_mesh& mesh, int n, bool wrap, const erosion_settings& s) {
    if (n > drainage::max_side) return false;
    if (n < 3) return true;
    using namespace drainage;
    const grid g{mesh.samples(), 2, n, wrap};
    const std::size_t count = g.count();
    float* const area = mesh.samples() + 1;  // the imaginary parts
    const outlets out = outlets::of(g);

    // The field's height range, for the talus limit in height per sample.
    float lo = g[0];
    float hi = g[0];
    for (std::size_t k = 1; k < count; ++k) {
        if (g[k] < lo) lo = g[k];
        if (g[k] > hi) hi = g[k];
    }
    const double talus_drop = s.talus * (static_cast<double>(hi) - static_cast<double>(lo)) /
                              static_cast<double>(n);
    const double kdt = total_incision * s.amount / (s.steps > 0 ? s.steps : 1);

    std::vector<std::uint32_t> receiver(count);
    std::vector<std::uint32_t> order(count);
    carve_depressions(g, out, receiver.data());
    for (int step = 0; step < s.steps; ++step) {
        steepest_receivers(g, out, receiver.data());
        const std::size_t ordered = upstream_order(n, wrap, receiver.data(), order.data());
        drainage_area(ordered, order.data(), receiver.data(), area, 2);
        for (std::size_t i = 0; i < ordered; ++i) {
            const std::uint32_t k = order[i];
            const std::uint32_t w = receiver[k];
            const std::uint32_t r = w & index_mask;
            if (r == k) continue;
            const bool diagonal = (w & diagonal_bit) != 0;
            const float hr = g[r];
            const double f = kdt * std::sqrt(static_cast<double>(area[2 * static_cast<std::size_t>(k)])) *
                             (diagonal ? inv_sqrt2 : 1.0);
            const double cut =
                (static_cast<double>(g[k]) + f * static_cast<double>(hr)) / (1.0 + f);
            const double cap = static_cast<double>(hr) + talus_drop * (diagonal ? sqrt2 : 1.0);
            float v = static_cast<float>(cut < cap ? cut : cap);
            // Rounding may not bring a sample level with its receiver: the
            // flow graph must stay strictly downhill.
            const float above = std::nextafter(hr, INFINITY);
            if (!(v >= above)) v = above;
            g[k] = v;
        }
    }
    return true;
}
