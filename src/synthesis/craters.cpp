// Impact craters stamped one after another into the [-1, 1] field: a
// spherical bowl with a Gaussian rim, blended into a subdued copy of the
// terrain beneath it, with every centre, size and local mean drawn from the
// run's one random stream.
#include "synthesis/craters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "random/ranmar.h"

double rim_radius = 0.0;
double rim_height = 0.0;

namespace {

// 35.25 degrees: the wall slope of the bowl at the rim crest.
constexpr double rim_angle = 0.6152285613280012;

// x mod n with a result in 0..n-1 for any x, also many times n away.
std::int64_t wrap_index(std::int64_t x, std::int64_t n) {
    if (x >= 0 && x < n) return x;
    const std::int64_t r = x % n;
    return r < 0 ? r + n : r;
}

// Everything one crater needs to update a sample.
struct crater {
    std::int64_t cx, cy;  // centre, always inside the mesh
    double mean_cur;      // local mean of the current heights
    double mean_base;     // local mean of the heights before the first crater
};

struct mesh_view {
    complex_mesh& mesh;
    std::int64_t n;
    bool wrap;

    // The sample index of (x, y), or false when wrap is off and (x, y) lies
    // outside the mesh.
    bool locate(std::int64_t x, std::int64_t y, std::size_t& k) const {
        if (wrap) {
            x = wrap_index(x, n);
            y = wrap_index(y, n);
        } else if (x < 0 || x >= n || y < 0 || y >= n) {
            return false;
        }
        k = static_cast<std::size_t>(x * n + y);
        return true;
    }
};

// Blends the terrain at (x, y) towards the subdued base relief with weight
// 1 - b and adds the crater height w. Reads Re as it is now, so a sample
// reached twice by one crater builds on its first update.
void stamp(const mesh_view& view, const crater& c, std::int64_t x, std::int64_t y, double w,
           double b) {
    std::size_t k = 0;
    if (!view.locate(x, y, k)) return;
    complex_mesh& m = view.mesh;
    const double cur = static_cast<double>(m.re(k));
    const double base = static_cast<double>(m.im(k));
    m.re(k) =
        static_cast<float>(b * cur + w + (1.0 - b) * (c.mean_cur + (base - c.mean_base) / 1.3));
}

std::int64_t draw_offset(std::int64_t radius) {
    return static_cast<std::int64_t>(static_cast<double>(ran1()) * static_cast<double>(2 * radius) -
                                     static_cast<double>(radius));
}

void make_crater(const mesh_view& view, double depth_scale, double size_scale) {
    const std::int64_t n = view.n;
    const double nd = static_cast<double>(n);
    crater c{};
    c.cx = static_cast<std::int64_t>(static_cast<double>(ran1()) * nd);
    c.cy = static_cast<std::int64_t>(static_cast<double>(ran1()) * nd);

    // Small craters dominate: s runs from size_scale at a draw of 0 down to
    // about 0.0000683 * size_scale.
    const double q = static_cast<double>(ran1()) + 0.1;
    const double s = 0.0001 * size_scale / q / q / q / q;
    // The command line keeps the largest radius within int; 64 bits hold
    // R*R and j*j + k*k for any such radius.
    const std::int64_t radius = static_cast<std::int64_t>(0.15 * s * nd) + 3;
    const double rd = static_cast<double>(radius);

    const double a = std::pow(rd / (0.15 * nd + 3.0), 0.9);
    const double d = std::pow(nd / 256.0, 0.1);
    const double depth = ((a * depth_scale / 256.0) * d / 0.15) * 80.0;

    std::int64_t wanted = radius * radius / 5;
    if (wanted < 1) wanted = 1;

    // Local means from random samples of the disc. Both offsets are drawn
    // for every candidate, accepted or not, which keeps the stream's order.
    double sum_cur = 0.0;
    double sum_base = 0.0;
    for (std::int64_t accepted = 0; accepted < wanted;) {
        const std::int64_t dx = draw_offset(radius);
        const std::int64_t dy = draw_offset(radius);
        if (dx * dx + dy * dy > radius * radius) continue;
        std::size_t k = 0;
        if (!view.locate(c.cx + dx, c.cy + dy, k)) continue;
        sum_cur += static_cast<double>(view.mesh.re(k));
        sum_base += static_cast<double>(view.mesh.im(k));
        ++accepted;
    }
    c.mean_cur = sum_cur / static_cast<double>(wanted);
    c.mean_base = sum_base / static_cast<double>(wanted);

    // One octant pair (j, k) stands for up to eight positions; the profile
    // and the blend are evaluated once for all of them.
    for (std::int64_t j = radius; j >= 1; --j) {
        for (std::int64_t k = j; k >= 0; --k) {
            const double v = static_cast<double>(j * j + k * k) / rd / rd;
            if (v > 1.0) continue;
            const double w = depth * crater_profile(v);
            const double b = crater_blend(v);
            const std::int64_t x = c.cx, y = c.cy;
            stamp(view, c, x + j, y + k, w, b);
            stamp(view, c, x - k, y + j, w, b);
            stamp(view, c, x - j, y - k, w, b);
            stamp(view, c, x + k, y - j, w, b);
            if (k != 0 && k != j) {
                stamp(view, c, x + k, y + j, w, b);
                stamp(view, c, x - j, y + k, w, b);
                stamp(view, c, x - k, y - j, w, b);
                stamp(view, c, x + j, y - k, w, b);
            }
        }
    }
    stamp(view, c, c.cx, c.cy, depth * crater_profile(0.0), crater_blend(0.0));
}

}  // namespace

void add_craters(complex_mesh& mesh, int count, int n, int wrap, double depth_scale,
                 double size_scale) {
    rim_radius = std::sin(rim_angle);
    rim_height = 0.85 - std::cos(rim_angle);

    // Im keeps the field as it was before the first crater: every crater of
    // the call blends towards that base relief.
    const std::size_t samples = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < samples; ++k) mesh.im(k) = mesh.re(k);

    const mesh_view view{mesh, n, wrap != 0};
    for (int made = 0; made < count; ++made) {
        make_crater(view, depth_scale, size_scale);
        const int done = made + 1;
        if (done % 1000 == 0) std::fputs(".", stdout);
        std::fflush(stdout);
    }
}

double crater_profile(double v) {
    const double s = std::sqrt(std::fabs(v));
    if (s > rim_radius) {
        const double d = s - rim_radius;
        return rim_height * std::exp(-50.0 * (d * d));
    }
    return 0.85 - std::sqrt(1.0 - v);
}

double crater_blend(double v) {
    const double r = std::sqrt(v);
    const double d = r - 0.6;
    if (v > 0.36) return 1.0 - 0.9 * std::exp(-30.0 * (d * d));
    return 0.1 * std::exp(-25.0 * (d * d));
}
