// The shaded preview: each sample coloured by a hypsometric ramp (water-blue
// below the water level when one is asked for, then greens, browns, grey
// rock and white tops) and darkened by a hillshade lit from the north-west
// at 45 degrees, the cartographic convention; fields wider than the preview
// are averaged down, area-weighted, in integers.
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

// 16-bit channel of an 8-bit colour value scaled by f in [0, 1].
std::uint32_t channel16(double c, double f) {
    const double v = c * 257.0 * f + 0.5;
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void picture_plan::encode_preview(std::size_t b, std::span<const float* const> lines,
                                  std::vector<unsigned char>& filtered) const {
    const std::vector<std::int64_t> held = lines_of(b);
    auto line = [&](std::int64_t i) {
        return lines[static_cast<std::size_t>(std::lower_bound(held.begin(), held.end(), i) -
                                              held.begin())];
    };
    const std::int64_t S = s_.side;
    const std::int64_t T = out_side_;
    const std::int64_t first = first_line(b);
    const std::int64_t end = end_line(b);
    const auto side = static_cast<std::size_t>(S);
    const auto width = static_cast<std::size_t>(T);
    const auto rows = static_cast<std::size_t>(end - first);
    const double water = s_.water;
    const double land_span = 1.0 - water;

    // Kept by the thread from block to block.
    thread_local std::vector<std::uint32_t> colour;  // one field line, 16 bits a channel
    thread_local std::vector<std::uint64_t> across;  // reduced along the line
    thread_local std::vector<std::uint64_t> sum;
    colour.resize(3 * side);
    across.resize(3 * width);
    sum.assign(3 * width * rows, 0);

    const std::int64_t in_first = first * S / T;
    const std::int64_t in_end = (end * S + T - 1) / T;
    for (std::int64_t i = in_first; i < in_end; ++i) {
        const stencil down = stencil_at(i);
        const float* mid = line(i);
        const float* above = line(down.lo);
        const float* below = line(down.hi);
        const double fy = down.factor * s_.relief;
        for (std::size_t x = 0; x < side; ++x) {
            const double h = static_cast<double>(mid[x]);
            double c[3];
            if (h < water) {
                ramp(water_ramp, (water - h) / water, c);
                for (std::size_t k = 0; k < 3; ++k) colour[3 * x + k] = channel16(c[k], 1.0);
                continue;
            }
            ramp(land_ramp, (h - water) / land_span, c);
            const stencil& st = across_[x];
            const double gx = (static_cast<double>(mid[st.hi]) - static_cast<double>(mid[st.lo])) *
                              (st.factor * s_.relief);
            const double gy = (static_cast<double>(below[x]) - static_cast<double>(above[x])) * fy;
            // The cosine between the unit normal (-gx, -gy, 1) / length and
            // the light.
            const double lit = (-gx * light_across - gy * light_down + light_up) /
                               std::sqrt(gx * gx + gy * gy + 1.0);
            const double f = ambient + (1.0 - ambient) * std::max(lit, 0.0);
            for (std::size_t k = 0; k < 3; ++k) colour[3 * x + k] = channel16(c[k], f);
        }
        for (std::size_t cx = 0; cx < width; ++cx) {
            std::uint64_t r = 0, g = 0, bl = 0;
            const auto x0 = static_cast<std::size_t>(from_[cx]);
            const std::uint64_t* w = weights_.data() + at_[cx];
            for (std::size_t t = 0; t < static_cast<std::size_t>(count_[cx]); ++t) {
                const std::uint32_t* px = colour.data() + 3 * (x0 + t);
                r += w[t] * px[0];
                g += w[t] * px[1];
                bl += w[t] * px[2];
            }
            across[3 * cx] = r;
            across[3 * cx + 1] = g;
            across[3 * cx + 2] = bl;
        }
        // Field line i covers [i T, (i + 1) T), picture line o covers
        // [o S, (o + 1) S).
        const std::int64_t o_first = std::max(first, i * T / S);
        const std::int64_t o_end = std::min(end, ((i + 1) * T - 1) / S + 1);
        for (std::int64_t o = o_first; o < o_end; ++o) {
            const auto w = static_cast<std::uint64_t>(std::min((i + 1) * T, (o + 1) * S) -
                                                      std::max(i * T, o * S));
            std::uint64_t* to = sum.data() + static_cast<std::size_t>(o - first) * 3 * width;
            for (std::size_t k = 0; k < 3 * width; ++k) to[k] += w * across[k];
        }
    }

    // The weights of a picture pixel add up to S * S; 257 turns 16 bits
    // into 8.
    const std::uint64_t whole = static_cast<std::uint64_t>(S) * static_cast<std::uint64_t>(S) * 257;
    const std::size_t stride = 1 + 3 * width;
    filtered.resize(rows * stride);
    thread_local std::vector<unsigned char> rgb;
    rgb.resize(3 * width);
    // The quotient of integers below 2^53 is exact in double once truncated:
    // for whole below 2^44 the fraction of a quotient below 256 that is not
    // whole is at least 1 / whole, more than the division's rounding. It is
    // much faster than the integer division, which stays for absurd sides.
    const bool exact_in_double = whole < (std::uint64_t{1} << 44);
    const double whole_d = static_cast<double>(whole);
    for (std::size_t o = 0; o < rows; ++o) {
        const std::uint64_t* from = sum.data() + o * 3 * width;
        if (exact_in_double) {
            for (std::size_t k = 0; k < 3 * width; ++k)
                rgb[k] = static_cast<unsigned char>(
                    static_cast<double>(from[k] + whole / 2) / whole_d);
        } else {
            for (std::size_t k = 0; k < 3 * width; ++k)
                rgb[k] = static_cast<unsigned char>((from[k] + whole / 2) / whole);
        }
        sub_filter_line(rgb, filtered.data() + o * stride);
    }
}

}  // namespace hevrit
