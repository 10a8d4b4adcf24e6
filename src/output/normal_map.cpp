// The normal map: per sample the unit normal of the surface whose height is
// the field times the relief, from central differences (or one-sided ones at
// a border that does not wrap), encoded as 8-bit R, G, B of (v + 1) / 2.
#include <algorithm>
#include <cmath>

#include "output/picture.h"

namespace hevrit {

namespace {

// (v + 1) * 127.5 rounded, for v in [-1, 1]: -1 gives 0, 0 gives 128 (flat
// ground's 128, 128, 255), 1 gives 255. Without branches, so that a line of
// them is computed several at a time.
double unit_code(double v) {
    const double code = (v + 1.0) * 127.5 + 0.5;
    return std::min(std::max(code, 0.0), 255.0);
}

}  // namespace

void picture_plan::encode_normals(std::size_t b, std::span<const float* const> lines,
                                  picture_scratch& scratch) const {
    const std::vector<std::int64_t> held = lines_of(b);
    auto line = [&](std::int64_t i) {
        return lines[static_cast<std::size_t>(std::lower_bound(held.begin(), held.end(), i) -
                                              held.begin())];
    };
    const std::int64_t first = first_line(b);
    const std::int64_t end = end_line(b);
    const auto side = static_cast<std::size_t>(s_.side);
    const std::size_t stride = 1 + 3 * side;
    std::vector<unsigned char>& filtered = scratch.filtered;
    filtered.resize(static_cast<std::size_t>(end - first) * stride);
    std::vector<unsigned char>& rgb = scratch.rgb;
    rgb.resize(3 * side);
    // Green is the slope toward the top of the picture (north) in the
    // OpenGL convention, toward its bottom in the DirectX one.
    const double green_sign = s_.green_down ? -1.0 : 1.0;
    // The three codes of a line, one array each, truncated when they are
    // interleaved.
    std::vector<double>& codes = scratch.codes;
    codes.resize(3 * side);
    double* const red = codes.data();
    double* const green = red + side;
    double* const blue = green + side;
    const double relief = s_.relief;
    auto normal_at = [&](std::size_t x, double gx, double gy) {
        // The normal of z = h(x, y) is (-gx, -gy, 1) over its length; the
        // picture's up is -y, so its up component is +gy.
        const double inv = 1.0 / std::sqrt(gx * gx + gy * gy + 1.0);
        red[x] = unit_code(-gx * inv);
        green[x] = unit_code(green_sign * gy * inv);
        blue[x] = unit_code(inv);
    };
    for (std::int64_t y = first; y < end; ++y) {
        const stencil down = stencil_at(y);
        const float* mid = line(y);
        const float* above = line(down.lo);
        const float* below = line(down.hi);
        const double fy = down.factor * relief;
        // Rise per sample toward the right and toward the bottom. Inside the
        // line the neighbours are the positions on either side (the last
        // one, with a repeated border, holds position 0's height); the
        // stencils give the two ends.
        const double fx = 0.5 * relief;
        for (std::size_t x = 1; x + 1 < side; ++x) {
            const double gx =
                (static_cast<double>(mid[x + 1]) - static_cast<double>(mid[x - 1])) * fx;
            const double gy = (static_cast<double>(below[x]) - static_cast<double>(above[x])) * fy;
            normal_at(x, gx, gy);
        }
        for (const std::size_t x : {std::size_t{0}, side - 1}) {
            const stencil& across = across_[x];
            const double gx =
                (static_cast<double>(mid[across.hi]) - static_cast<double>(mid[across.lo])) *
                (across.factor * relief);
            const double gy = (static_cast<double>(below[x]) - static_cast<double>(above[x])) * fy;
            normal_at(x, gx, gy);
        }
        for (std::size_t x = 0; x < side; ++x) {
            rgb[3 * x] = static_cast<unsigned char>(red[x]);
            rgb[3 * x + 1] = static_cast<unsigned char>(green[x]);
            rgb[3 * x + 2] = static_cast<unsigned char>(blue[x]);
        }
        sub_filter_line(rgb, filtered.data() + static_cast<std::size_t>(y - first) * stride);
    }
}

}  // namespace hevrit
