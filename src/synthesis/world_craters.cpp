// A world's craters from the hash of their index; the model's size law and
// depth law taken at the world's reference mesh.
#include "synthesis/world_craters.h"

#include <algorithm>

#include "core/portable_math.h"
#include "synthesis/world_spectrum.h"

namespace hevrit {

namespace {

// A uniform value in [0, 1) from the top 53 bits of a hash.
double unit_of(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

// The narrowest radius the stamp draws, in samples: the model's smallest
// crater.
constexpr std::int64_t narrowest_radius = 3;

// The fewest samples a crater's local means are taken from: a narrow
// crater's own count (a fifth of its square radius) would leave them to
// one or two samples on a coarse mesh, which then disagrees with a fine
// one far more than the means' meaning.
constexpr std::int64_t fewest_means = 64;

}  // namespace

bool world_crater_count(double density, int& count) {
    return crater_count(world_crater_side, density, count);
}

std::vector<crater_plan> world_crater_plans(std::uint64_t key, int count, std::int64_t n,
                                            double depth_scale, double size_scale) {
    const double side = static_cast<double>(world_crater_side);
    const double nd = static_cast<double>(n);
    // The craters' own key, apart from the spectrum's bands.
    const std::uint64_t craters_key = world_mix(key ^ 0x63726174657273u);
    std::vector<crater_plan> plans;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t a = world_mix(craters_key ^ world_mix(static_cast<std::uint64_t>(i)));
        const std::uint64_t b = world_mix(a);
        const std::uint64_t c = world_mix(b);
        const double s = crater_relative_size(size_scale, unit_of(c));
        // The radius at the reference side, in its samples, before each
        // mesh rounds it to samples of its own.
        const double reference_radius = crater_reach(world_crater_side, s) + 3.0;
        crater_plan p{};
        // Rounded, as the centre is: truncating both would shift and shrink
        // every crater by up to a sample, a larger share of a coarse mesh.
        p.radius = static_cast<std::int64_t>(reference_radius / side * nd + 0.5);
        if (p.radius < narrowest_radius) continue;
        p.cx = static_cast<std::int64_t>(unit_of(a) * nd + 0.5) % n;
        p.cy = static_cast<std::int64_t>(unit_of(b) * nd + 0.5) % n;
        // The model's depth law at the reference side.
        const double shape = portable_pow(reference_radius / (0.15 * side + 3.0), 0.9);
        p.depth = ((shape * depth_scale / 256.0) / 0.15) * 80.0;
        p.wanted = std::max(p.radius * p.radius / 5, fewest_means);
        plans.push_back(p);
    }
    return plans;
}

}  // namespace hevrit
