// The crater model: how many craters a mesh gets, what each crater's first
// draws decide (centre, size, depth), and its profile and blend.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/portable_math.h"
#include "synthesis/crater_stamp.h"
#include "synthesis/craters.h"

namespace hevrit {

using crater_stamp::blend_at;
using crater_stamp::crater_rim;
using crater_stamp::profile_at;

double rim_radius() {
    return crater_rim().radius;
}

double rim_height() {
    return crater_rim().height;
}

bool crater_count(int n, double density, int& count) {
    const double c = portable_pow(n / 256.0, 0.7) * 700.0 * density;
    // Truncation toward zero is defined only for values that fit an int.
    if (!(c > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          c < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return false;
    count = static_cast<int>(c);
    return true;
}

double crater_relative_size(double size_scale, double d) {
    const double q = d + 0.1;
    return 0.0001 * size_scale / q / q / q / q;
}

double crater_reach(std::int64_t n, double s) {
    return 0.15 * s * static_cast<double>(n);
}

crater_plan draw_crater(random_stream& rng, std::int64_t n, double depth_scale, double size_scale) {
    const double nd = static_cast<double>(n);
    crater_plan c{};
    c.cx = static_cast<std::int64_t>(static_cast<double>(rng.next()) * nd);
    c.cy = static_cast<std::int64_t>(static_cast<double>(rng.next()) * nd);

    const double s = crater_relative_size(size_scale, static_cast<double>(rng.next()));
    // Validation keeps the largest radius within int; 64 bits hold R*R and
    // j*j + k*k for any such radius.
    c.radius = static_cast<std::int64_t>(crater_reach(n, s)) + 3;
    const double rd = static_cast<double>(c.radius);

    const double a = portable_pow(rd / (0.15 * nd + 3.0), 0.9);
    const double d = portable_pow(nd / 256.0, 0.1);
    c.depth = ((a * depth_scale / 256.0) * d / 0.15) * 80.0;

    c.wanted = c.radius * c.radius / 5;
    if (c.wanted < 1) c.wanted = 1;
    return c;
}

std::int64_t draw_crater_offset(random_stream& rng, std::int64_t radius) {
    return static_cast<std::int64_t>(static_cast<double>(rng.next()) *
                                         static_cast<double>(2 * radius) -
                                     static_cast<double>(radius));
}

double crater_profile(double v) {
    return profile_at(v, std::sqrt(std::fabs(v)));
}

double crater_blend(double v) {
    return blend_at(v, std::sqrt(v));
}

}  // namespace hevrit
