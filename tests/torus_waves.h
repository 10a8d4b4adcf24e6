// A periodic test field without ties: a few waves that fit the torus plus
// hashed noise of a chosen share. Rough (share 0.25) it has many closed
// depressions to drain; smooth (0.02) it has large basins and rivers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

// n x n heights in the mesh's layout (sample x * n + y).
inline std::vector<float> torus_waves(int n, std::uint32_t salt, double noise_share) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    const double w = 2.0 * std::numbers::pi / n;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^
                              static_cast<std::uint32_t>(y) * 19349663u ^ salt;
            v ^= v >> 13;
            v *= 0x5bd1e995u;
            v ^= v >> 15;
            const double noise = (v & 0xFFFFFF) / 16777216.0 - 0.5;
            h[static_cast<std::size_t>(x * n + y)] =
                static_cast<float>(0.5 * std::sin(w * x) * std::cos(2 * w * y) +
                                   0.3 * std::sin(3 * w * (x + y)) + noise_share * noise);
        }
    return h;
}

// h's values every stride floats apart, NaN between them: a field read
// through a stride, with anything that reads between its samples seen.
inline std::vector<float> spread_out(const std::vector<float>& h, std::size_t stride) {
    std::vector<float> stored(h.size() * stride, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t k = 0; k < h.size(); ++k) stored[k * stride] = h[k];
    return stored;
}
