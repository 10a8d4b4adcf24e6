// The drainage of a finished field and the values and codes of every mask
// layer, sample by sample.
#include "output/mask_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/portable_math.h"
#include "output/picture.h"
#include "synthesis/drainage.h"

namespace hevrit {

namespace {

constexpr double pi = 3.14159265358979323846;

// Below this the slope of a flat or a lake would make the wetness index
// infinite.
constexpr double least_tan_slope = 0.001;

// The 16-bit code range of the wetness index: hillsides lie near -5,
// valley floors above 2 and the largest rivers of a mesh of 8192 near 12.
constexpr double wetness_low = -8.0;
constexpr double wetness_high = 12.0;

// The curvature picture maps c to 32768 + 32767 c / (|c| + c_half): every
// sign and size kept, with a Laplacian of c_half (per sample, at the
// relief) half way to white or black; at the default relief most of an
// eroded terrain's curvature lies within a few c_half.
constexpr double curvature_half = 1.0;
// The deposition picture maps a change c (in the field's 0..1 range) to
// 32768 + 32767 c / (|c| + c_half), as the curvature picture does: the cuts
// and fills of an eroded field are mostly a few hundredths of its range.
constexpr double deposition_half = 1.0 / 32.0;

// The splat map's ramps: each weight grows from 0 to 1 over this width
// around its threshold.
constexpr double rock_ramp_degrees = 10.0;
constexpr double snow_ramp_height = 0.08;
constexpr double sand_ramp_wetness = 2.0;
// Snow lies this much lower (in height) on ground facing the top of the
// picture and as much higher on ground facing the bottom.
constexpr double snow_aspect_height = 0.05;
// Shores of the water level are sand up to this height above it.
constexpr double shore_height = 0.02;

double ramp(double x, double threshold, double width) {
    const double v = (x - (threshold - 0.5 * width)) / width;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

std::uint32_t code16(double v) {
    // v in [0, 1], rounded to the nearest code.
    const double c = std::floor(v * 65535.0 + 0.5);
    return c <= 0.0 ? 0u : (c >= 65535.0 ? 65535u : static_cast<std::uint32_t>(c));
}

// The neighbours of i for a first difference (lo, hi and the factor that
// makes their difference a rise per sample) and for a second difference
// (centred on mid): wrapped, or one-sided at the border.
struct stencil {
    std::int64_t lo, hi;
    double factor;
    std::int64_t mid;
};

stencil stencil_at(std::int64_t i, std::int64_t n, bool wrap) {
    if (wrap) {
        const std::int64_t lo = i == 0 ? n - 1 : i - 1;
        const std::int64_t hi = (i + 1) % n;
        return {lo, hi, n == 1 ? 0.0 : 0.5, i};
    }
    if (n == 1) return {0, 0, 0.0, 0};
    if (n == 2) return {0, 1, 1.0, -1};
    if (i == 0) return {0, 1, 1.0, 1};
    if (i == n - 1) return {n - 2, n - 1, 1.0, n - 2};
    return {i - 1, i + 1, 0.5, i};
}

}  // namespace

mask_settings mask_settings_of(const settings& s) {
    mask_settings m;
    m.n = s.mesh_size;
    m.side = static_cast<std::int64_t>(output_side(s));
    m.wrap = s.wrap;
    m.relief = s.relief ? *s.relief : default_relief(s.mesh_size);
    m.water = s.water;
    m.river_area = s.river_area;
    m.rock_slope = s.rock_slope;
    m.snow_height = s.snow_height;
    m.sand_wetness = s.sand_wetness;
    m.river_width = s.river_width;
    return m;
}

const char* mask_layer_name(mask_layer layer) {
    static const char* const names[mask_layer_count] = {
        "flow", "rivers", "lakes", "slope", "curvature", "wetness", "deposition", "splat"};
    return names[static_cast<int>(layer)];
}

bool needs_flow(mask_layer layer) {
    switch (layer) {
        case mask_layer::flow:
        case mask_layer::rivers:
        case mask_layer::lakes:
        case mask_layer::wetness:
        case mask_layer::splat:
            return true;
        case mask_layer::deposition:
        case mask_layer::slope:
        case mask_layer::curvature:
            return false;
    }
    return true;
}

flow_field compute_flow(const line_source& lines, bool wrap, worker_pool& pool) {
    const auto n = static_cast<int>(lines.period());
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = un * un;
    flow_field f;
    f.area.assign(count, 1.0f);
    f.depth.assign(count, 0.0f);
    if (n < 3) return f;
    using namespace drainage;
    // Applies body(line, heights) to the field's lines in fixed blocks, the
    // heights gathered from lines.
    constexpr std::size_t block = 32;
    const auto side = static_cast<std::size_t>(lines.side());
    auto over_lines = [&](auto&& body) {
        pool.for_each_block(block_count(un, block), [&](std::size_t b) {
            std::vector<std::int64_t> wanted;
            for (std::size_t i = b * block; i < std::min(un, (b + 1) * block); ++i)
                wanted.push_back(static_cast<std::int64_t>(i));
            std::vector<float> got(wanted.size() * side);
            lines.get(wanted, got.data(), side);
            for (std::size_t k = 0; k < wanted.size(); ++k)
                body(static_cast<std::size_t>(wanted[k]), got.data() + k * side);
        });
    };
    // The filled field is formed where the depth will be.
    std::vector<float>& filled = f.depth;
    over_lines([&](std::size_t i, const float* h) {
        std::copy(h, h + un, filled.begin() + static_cast<std::ptrdiff_t>(i * un));
    });
    const grid g{filled.data(), 1, n, wrap};
    const outlets out = outlets::of(g);
    {
        std::vector<std::uint32_t> receiver(count);
        fill_depressions(g, out, receiver.data(), true, pool);
        steepest_receivers(g, out, receiver.data(), pool);
        drainage_area(n, wrap, receiver.data(), f.area.data(), 1, pool);
    }
    over_lines([&](std::size_t i, const float* h) {
        float* d = filled.data() + i * un;
        for (std::size_t j = 0; j < un; ++j)
            d[j] = static_cast<float>(static_cast<double>(d[j]) - static_cast<double>(h[j]));
    });
    return f;
}

double slope_degrees(const sample_terms& t) {
    const double tan_slope = std::sqrt(t.gx * t.gx + t.gy * t.gy);
    return portable_atan(tan_slope) * (180.0 / pi);
}

double wetness_index(const sample_terms& t, int n) {
    const double tan_slope = std::max(std::sqrt(t.gx * t.gx + t.gy * t.gy), least_tan_slope);
    return portable_log(t.area / static_cast<double>(n) / tan_slope);
}

double water_depth(const sample_terms& t, const mask_settings& m) {
    const double below = m.water > 0.0 ? m.water - t.h : 0.0;
    return std::max(t.depth, below);
}

double river_value(const sample_terms& t, const mask_settings& m) {
    if (m.river_width > 0.0) return t.wide_river ? 1.0 : 0.0;
    const double n = static_cast<double>(m.n);
    return t.area >= m.river_area * n * n ? 1.0 : 0.0;
}

void widen_rivers(flow_field& f, const mask_settings& m, worker_pool& pool) {
    if (!(m.river_width > 0.0) || f.area.empty()) return;
    const int n = m.n;
    const auto un = static_cast<std::size_t>(n);
    const double threshold = m.river_area * static_cast<double>(n) * static_cast<double>(n);
    constexpr std::size_t block = 32;
    const std::size_t blocks = block_count(un, block);
    // The river samples of each block of lines, with the squared radius of
    // their disc (half the width, squared, in samples squared).
    struct disc {
        int x, y;
        double r2;
        int reach;  // the largest whole offset inside the disc
    };
    std::vector<std::vector<disc>> found(blocks);
    pool.for_each_block(blocks, [&](std::size_t b) {
        for (std::size_t x = b * block; x < std::min(un, (b + 1) * block); ++x)
            for (std::size_t y = 0; y < un; ++y) {
                const double a = static_cast<double>(f.area[x * un + y]);
                if (!(a >= threshold)) continue;
                const double w = std::max(1.0, m.river_width * std::sqrt(a));
                const double r2 = 0.25 * w * w;
                found[b].push_back({static_cast<int>(x), static_cast<int>(y), r2,
                                    static_cast<int>(std::floor(0.5 * w))});
            }
    });
    int reach = 0;
    for (const auto& d : found)
        for (const disc& c : d) reach = std::max(reach, c.reach);
    f.river.assign(un * un, 0);
    const int block_reach = static_cast<int>(block_count(static_cast<std::size_t>(reach), block));
    const int nb = static_cast<int>(blocks);
    pool.for_each_block(blocks, [&](std::size_t b) {
        const int x0 = static_cast<int>(b * block);
        const int x1 = std::min(n, x0 + static_cast<int>(block));
        // Every block whose discs can reach these lines, each once.
        std::vector<int> from;
        for (int o = -block_reach; o <= block_reach; ++o) {
            int s = static_cast<int>(b) + o;
            if (m.wrap) s = ((s % nb) + nb) % nb;
            if (s < 0 || s >= nb) continue;
            if (std::find(from.begin(), from.end(), s) == from.end()) from.push_back(s);
        }
        for (int s : from)
            for (const disc& c : found[static_cast<std::size_t>(s)])
                for (int dx = -c.reach; dx <= c.reach; ++dx) {
                    int x = c.x + dx;
                    if (m.wrap) x = ((x % n) + n) % n;
                    if (x < x0 || x >= x1) continue;
                    for (int dy = -c.reach; dy <= c.reach; ++dy) {
                        if (static_cast<double>(dx * dx + dy * dy) > c.r2) continue;
                        int y = c.y + dy;
                        if (m.wrap) y = ((y % n) + n) % n;
                        if (y < 0 || y >= n) continue;
                        f.river[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)] = 1;
                    }
                }
    });
}

double layer_value(mask_layer layer, const sample_terms& t, const mask_settings& m) {
    switch (layer) {
        case mask_layer::flow:
            return t.area;
        case mask_layer::rivers:
            return river_value(t, m);
        case mask_layer::lakes:
            return water_depth(t, m);
        case mask_layer::slope:
            return slope_degrees(t);
        case mask_layer::curvature:
            return t.laplacian;
        case mask_layer::wetness:
            return wetness_index(t, m.n);
        case mask_layer::deposition:
            return t.change;
        case mask_layer::splat:
            return 0.0;
    }
    return 0.0;
}

std::array<std::uint8_t, 4> splat_weights(const sample_terms& t, const mask_settings& m,
                                          bool flow) {
    const double g = std::sqrt(t.gx * t.gx + t.gy * t.gy);
    const double rock = ramp(slope_degrees(t), m.rock_slope, rock_ramp_degrees);
    // Rising toward the next line is facing the top of the picture.
    const double facing_top = g > 0.0 ? t.gy / g : 0.0;
    const double snow =
        ramp(t.h + snow_aspect_height * facing_top, m.snow_height, snow_ramp_height);
    double sand = 0.0;
    if (flow) sand = ramp(wetness_index(t, m.n), m.sand_wetness, sand_ramp_wetness);
    if (m.water > 0.0) {
        const double shore =
            t.h < m.water ? 1.0 : 1.0 - ramp(t.h, m.water + 0.5 * shore_height, shore_height);
        sand = std::max(sand, shore);
    }
    if (flow && t.depth > lake_tolerance) sand = 1.0;
    // Rock where it is steep, snow on the rest, sand on what snow leaves,
    // grass on the remainder: shares of one.
    const double w[4] = {rock, (1.0 - rock) * (1.0 - snow) * (1.0 - sand),
                         (1.0 - rock) * (1.0 - snow) * sand, (1.0 - rock) * snow};
    // 255 shared out by largest remainder, ties to the earlier channel, so
    // the four add up to 255 exactly.
    std::array<std::uint8_t, 4> out{};
    double rest[4];
    int given = 0;
    for (int c = 0; c < 4; ++c) {
        const double q = w[c] * 255.0;
        const double whole = std::floor(q);
        out[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(whole);
        rest[c] = q - whole;
        given += static_cast<int>(whole);
    }
    for (int left = 255 - given; left > 0; --left) {
        int best = 0;
        for (int c = 1; c < 4; ++c)
            if (rest[c] > rest[best]) best = c;
        ++out[static_cast<std::size_t>(best)];
        rest[best] = -1.0;
    }
    return out;
}

bool eight_bit_layer(mask_layer layer) {
    return layer == mask_layer::rivers || layer == mask_layer::lakes;
}

std::uint32_t layer_code(mask_layer layer, const sample_terms& t, const mask_settings& m) {
    switch (layer) {
        case mask_layer::flow: {
            // ln(area) over ln(N^2), the area of the whole field.
            const double whole = 2.0 * portable_log(static_cast<double>(m.n));
            return whole > 0.0 ? code16(portable_log(t.area) / whole) : 0u;
        }
        case mask_layer::rivers:
            return river_value(t, m) > 0.0 ? 255u : 0u;
        case mask_layer::lakes:
            return water_depth(t, m) > lake_tolerance ? 255u : 0u;
        case mask_layer::slope:
            return code16(slope_degrees(t) / 90.0);
        case mask_layer::curvature: {
            const double c = t.laplacian;
            return code16(0.5 + 0.5 * c / (std::fabs(c) + curvature_half));
        }
        case mask_layer::wetness:
            return code16((wetness_index(t, m.n) - wetness_low) / (wetness_high - wetness_low));
        case mask_layer::deposition: {
            // Mid-grey where nothing changed, lighter where material was
            // laid down, darker where the ground was worn away.
            const double c = t.change;
            return code16(0.5 + 0.5 * c / (std::fabs(c) + deposition_half));
        }
        case mask_layer::splat:
            return 0u;
    }
    return 0u;
}

void lines_read(std::int64_t i, const mask_settings& m, std::vector<std::int64_t>& out) {
    const stencil across = stencil_at(i, m.n, m.wrap);
    out.insert(out.end(), {i, across.lo, across.hi});
    if (across.mid >= 0 && !m.wrap)
        out.insert(out.end(), {across.mid - 1, across.mid, across.mid + 1});
}

void line_terms(const height_lines& h, const flow_field* flow, const mask_settings& m,
                std::int64_t i, std::vector<sample_terms>& out) {
    const std::int64_t n = m.n;
    const auto un = static_cast<std::size_t>(n);
    out.resize(un);
    const stencil across = stencil_at(i, n, m.wrap);
    const float* const here = h.line(i);
    const float* const lo = h.line(across.lo);
    const float* const hi = h.line(across.hi);
    // The second difference across lines, centred on mid.
    const float* second_lo = nullptr;
    const float* second_mid = nullptr;
    const float* second_hi = nullptr;
    if (across.mid >= 0) {
        second_lo = m.wrap ? lo : h.line(across.mid - 1);
        second_mid = m.wrap ? here : h.line(across.mid);
        second_hi = m.wrap ? hi : h.line(across.mid + 1);
    }
    const double r = m.relief;
    for (std::int64_t j = 0; j < n; ++j) {
        const stencil along = stencil_at(j, n, m.wrap);
        const auto uj = static_cast<std::size_t>(j);
        auto at = [&](std::int64_t p) {
            return static_cast<double>(here[static_cast<std::size_t>(p)]);
        };
        sample_terms& t = out[uj];
        t.h = at(j);
        t.gx = (at(along.hi) - at(along.lo)) * along.factor * r;
        t.gy = (static_cast<double>(hi[uj]) - static_cast<double>(lo[uj])) * across.factor * r;
        double second = 0.0;
        if (along.mid >= 0) {
            const std::int64_t a = m.wrap ? along.lo : along.mid - 1;
            const std::int64_t c = m.wrap ? along.hi : along.mid + 1;
            second += at(a) - 2.0 * at(along.mid) + at(c);
        }
        if (second_mid != nullptr)
            second += static_cast<double>(second_lo[uj]) -
                      2.0 * static_cast<double>(second_mid[uj]) +
                      static_cast<double>(second_hi[uj]);
        t.laplacian = second * r;
        if (flow) {
            const std::size_t k =
                static_cast<std::size_t>(((i - flow->first_line) % n + n) % n) * un + uj;
            t.area = static_cast<double>(flow->area[k]);
            t.depth = static_cast<double>(flow->depth[k]);
            t.wide_river = !flow->river.empty() && flow->river[k] != 0;
        }
    }
}

}  // namespace hevrit
