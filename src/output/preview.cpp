// The shaded preview: each sample coloured by a hypsometric ramp (water-blue
// below the water level when one is asked for, then greens, browns, grey
// rock and white tops) and darkened by a hillshade lit from the north-west
// at 45 degrees, the cartographic convention. The heights of a field wider
// than the preview are first averaged down, area-weighted, to its grid.
#include <algorithm>
#include <cmath>

#include "output/picture.h"

namespace hevrit {

namespace {

struct colour_stop {
    double at;
    double r, g, b;
};

// Land, from the lowest land (0) to the highest sample (1).
constexpr colour_stop land_ramp[] = {
    {0.00, 66, 118, 58},  {0.18, 98, 145, 72},   {0.36, 160, 168, 98},  {0.52, 156, 128, 82},
    {0.66, 124, 100, 80}, {0.80, 136, 134, 132}, {0.92, 226, 226, 226}, {1.00, 255, 255, 255},
};
// Water, from the shore (0) to the lowest sample (1).
constexpr colour_stop water_ramp[] = {
    {0.00, 108, 166, 206},
    {1.00, 22, 56, 124},
};

template <std::size_t N>
void ramp(const colour_stop (&stops)[N], double t, double out[3]) {
    std::size_t k = 1;
    while (k + 1 < N && t > stops[k].at) ++k;
    const colour_stop& a = stops[k - 1];
    const colour_stop& z = stops[k];
    double u = (t - a.at) / (z.at - a.at);
    u = std::clamp(u, 0.0, 1.0);
    out[0] = a.r + (z.r - a.r) * u;
    out[1] = a.g + (z.g - a.g) * u;
    out[2] = a.b + (z.b - a.b) * u;
}

// The light: from the north-west (up and to the left in the picture), 45
// degrees above the horizon, a unit vector (-1/2, -1/2, sqrt(1/2)).
constexpr double light_across = -0.5;
constexpr double light_down = -0.5;
constexpr double light_up = 0.70710678118654752440;
// How dark a face turned away from the light gets.
constexpr double ambient = 0.30;

// An 8-bit colour value scaled by f in [0, 1], rounded.
unsigned char channel8(double c, double f) {
    const double v = c * f + 0.5;
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<unsigned char>(v);
}

}  // namespace

void picture_plan::encode_preview(std::size_t b, std::span<const float* const> lines,
                                  picture_scratch& scratch) const {
    const std::vector<std::int64_t> held = lines_of(b);
    auto line = [&](std::int64_t i) {
        return lines[static_cast<std::size_t>(std::lower_bound(held.begin(), held.end(), i) -
                                              held.begin())];
    };
    const std::int64_t S = s_.side;
    const std::int64_t T = out_side_;
    const auto width = static_cast<std::size_t>(T);

    // The heights of the grid lines this block colours and their
    // neighbours: the field's own lines, or, for a wider field, lines of
    // its heights averaged over each pixel (in double, in a fixed order).
    const std::vector<std::int64_t> grid = grid_lines_of(b);
    std::vector<double>& heights = scratch.heights;
    heights.resize(grid.size() * width);
    for (std::size_t g = 0; g < grid.size(); ++g) {
        double* to = heights.data() + g * width;
        const std::int64_t o = grid[g];
        if (!reduced()) {
            const float* from = line(o);
            for (std::size_t c = 0; c < width; ++c) to[c] = static_cast<double>(from[c]);
            continue;
        }
        std::fill(to, to + width, 0.0);
        // Field line i covers [i T, (i + 1) T), grid line o covers
        // [o S, (o + 1) S); the weights along a line (weights_) and across
        // lines each add up to S.
        for (std::int64_t i = grid_first(o); i < grid_end(o); ++i) {
            const auto wy =
                static_cast<double>(std::min((i + 1) * T, (o + 1) * S) - std::max(i * T, o * S));
            const float* from = line(i);
            for (std::size_t c = 0; c < width; ++c) {
                const float* x = from + from_[c];
                const std::uint64_t* w = weights_.data() + at_[c];
                double sum = 0.0;
                for (std::int64_t t = 0; t < count_[c]; ++t)
                    sum += static_cast<double>(w[t]) * static_cast<double>(x[t]);
                to[c] += wy * sum;
            }
        }
        const double area = static_cast<double>(S) * static_cast<double>(S);
        for (std::size_t c = 0; c < width; ++c) to[c] /= area;
    }
    auto grid_line = [&](std::int64_t o) {
        return heights.data() + static_cast<std::size_t>(
                                    std::lower_bound(grid.begin(), grid.end(), o) - grid.begin()) *
                                    width;
    };

    // Slopes per grid pixel: a pixel of the averaged grid spans S / T field
    // samples.
    const double relief =
        reduced() ? s_.relief * static_cast<double>(T) / static_cast<double>(S) : s_.relief;
    const double water = s_.water;
    const double land_span = 1.0 - water;
    const std::int64_t first = first_line(b);
    const std::int64_t end = end_line(b);
    const std::size_t stride = 1 + 3 * width;
    std::vector<unsigned char>& filtered = scratch.filtered;
    filtered.resize(static_cast<std::size_t>(end - first) * stride);
    std::vector<unsigned char>& rgb = scratch.rgb;
    rgb.resize(3 * width);
    for (std::int64_t o = first; o < end; ++o) {
        const stencil down = grid_stencil_at(o);
        const double* mid = grid_line(o);
        const double* above = grid_line(down.lo);
        const double* below = grid_line(down.hi);
        const double fy = down.factor * relief;
        for (std::size_t x = 0; x < width; ++x) {
            const double h = mid[x];
            double c[3];
            unsigned char* px = rgb.data() + 3 * x;
            if (h < water) {
                ramp(water_ramp, (water - h) / water, c);
                for (std::size_t k = 0; k < 3; ++k) px[k] = channel8(c[k], 1.0);
                continue;
            }
            ramp(land_ramp, (h - water) / land_span, c);
            const stencil& st = grid_across_[x];
            const double gx = (mid[st.hi] - mid[st.lo]) * (st.factor * relief);
            const double gy = (below[x] - above[x]) * fy;
            // The cosine between the unit normal (-gx, -gy, 1) / length and
            // the light.
            const double lit = (-gx * light_across - gy * light_down + light_up) /
                               std::sqrt(gx * gx + gy * gy + 1.0);
            const double f = ambient + (1.0 - ambient) * std::max(lit, 0.0);
            for (std::size_t k = 0; k < 3; ++k) px[k] = channel8(c[k], f);
        }
        sub_filter_line(rgb, filtered.data() + static_cast<std::size_t>(o - first) * stride);
    }
}

}  // namespace hevrit
