// A small periodic test field made of exact arithmetic alone (triangle
// waves that fit the torus and hashed noise), so that it is the same on
// every machine: hollows to drain, hillsides to wear down and channels to
// fill, for the tests of the erosion stage and what it records.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// n x n heights in the mesh's layout (sample x * n + y).
inline std::vector<float> portable_field(int n) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    auto tri = [n](int v, int k) {
        const int t = (v * k) % (2 * n);
        return std::abs(t - n) / static_cast<double>(n);
    };
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^
                              static_cast<std::uint32_t>(y) * 40503u;
            v ^= v >> 15;
            v *= 0x2c1b3c6du;
            v ^= v >> 12;
            const double noise = (v & 0xFFFF) / 65536.0;
            h[static_cast<std::size_t>(x * n + y)] =
                static_cast<float>(tri(x, 2) + 0.5 * tri(y, 4) + 0.3 * tri(x + y, 6) + 0.2 * noise);
        }
    return h;
}
