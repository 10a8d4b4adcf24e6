// The world's coefficients: a SplitMix64-style hash of (world, band,
// wavenumber) gives five uniforms in the stream's own form (multiples of
// 2^-24): four make the Gaussian weight as the stream's deviates are made,
// the fifth the phase. The amplitude law is that of the stream's bands,
// |k|^-(h + 1) on integer wavenumbers, so it is the same for every mesh.
#include "synthesis/world_spectrum.h"

#include <cstddef>
#include <vector>

#include "core/portable_math.h"
#include "core/progress.h"
#include "synthesis/band_pair.h"
#include "synthesis/spectrum.h"

namespace hevrit {

namespace {

std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

float uniform_of(std::uint64_t bits) {
    return static_cast<float>(bits & 0xffffffu) / 16777216.0f;
}

}  // namespace

std::uint64_t world_mix(std::uint64_t z) {
    return mix(z);
}

std::uint64_t world_key(const random_stream& seeded) {
    const random_stream::state& st = seeded.current();
    std::uint64_t k = 0x6865767269742077u;
    for (int i = 1; i <= 97; ++i) k = mix(k ^ static_cast<std::uint64_t>(st.u[i] * 16777216.0f));
    return mix(k ^ static_cast<std::uint64_t>(st.c * 16777216.0f));
}

std::uint64_t world_band_key(std::uint64_t world, int b) {
    return mix(world ^ mix(static_cast<std::uint64_t>(b) + 1));
}

std::uint64_t world_coefficient_key(std::uint64_t band_key, int wx, int wy) {
    const std::uint64_t packed =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(wx)) << 32) |
        static_cast<std::uint32_t>(wy);
    return mix(band_key ^ mix(packed));
}

void world_line(int n, double h, double w, std::uint64_t band_key, int wx, double* re, double* im) {
    constexpr double two_pi = 6.283185307179586;
    const int reach = world_reach(n);
    const auto count = static_cast<std::size_t>(2 * reach + 1);
    const double e = -(h + 1.0) / 2.0;
    std::vector<double> r2(count), law(count), phase(count), gauss(count), sine(count),
        cosine(count);
    for (int wy = -reach; wy <= reach; ++wy) {
        const auto t = static_cast<std::size_t>(wy + reach);
        const std::int64_t x = wx;
        const std::int64_t y = wy;
        const bool canonical = wx > 0 || wy > 0;
        r2[t] = canonical ? static_cast<double>(x * x + y * y) : 1.0;
        const std::uint64_t a = world_coefficient_key(band_key, wx, wy);
        const std::uint64_t b = mix(a);
        const std::uint64_t c = mix(b);
        const float d[4] = {uniform_of(a), uniform_of(a >> 32), uniform_of(b), uniform_of(b >> 32)};
        gauss[t] = canonical ? band_gauss_of(d) : 0.0;
        phase[t] = static_cast<double>(uniform_of(c)) * two_pi;
    }
    pow_each(r2.data(), e, law.data(), count);
    sincos_each(phase.data(), sine.data(), cosine.data(), count);
    for (std::size_t t = 0; t < count; ++t) {
        const double amplitude = law[t] * gauss[t] * w;
        re[t] = cosine[t] * amplitude;
        im[t] = sine[t] * amplitude;
    }
}

void add_world_band(field_mesh& mesh, int n, double h, double w, std::uint64_t band_key,
                    worker_pool& pool, const stage_meter& meter) {
    const int reach = world_reach(n);
    const auto count = static_cast<std::size_t>(2 * reach + 1);
    // Line x = wx holds the coefficients of (wx, wy), line n - wx their
    // conjugates: no two blocks touch the same line.
    pool.for_each_block(static_cast<std::size_t>(reach) + 1, [&](std::size_t b) {
        const int wx = static_cast<int>(b);
        std::vector<double> re(count), im(count);
        world_line(n, h, w, band_key, wx, re.data(), im.data());
        const int conj_x = (n - wx) % n;
        // Only the stored half, y <= n/2, takes its value.
        auto add = [&mesh, n](int x, int y, double vr, double vi) {
            if (2 * y > n) return;
            float* v = mesh.spectrum_at(x, y);
            v[0] = static_cast<float>(static_cast<double>(v[0]) + vr);
            v[1] = static_cast<float>(static_cast<double>(v[1]) + vi);
        };
        for (int wy = -reach; wy <= reach; ++wy) {
            const auto t = static_cast<std::size_t>(wy + reach);
            if (wx == 0 && wy <= 0) continue;
            add(wx, (wy + n) % n, re[t], im[t]);
            add(conj_x, (n - wy) % n, re[t], -im[t]);
        }
        meter.add(1);
    });
}

std::optional<field_span> world_reference_span(const settings& s, const random_stream& seeded) {
    if (s.mesh_size <= world_reference_side) return std::nullopt;
    settings reference = s;
    reference.mesh_size = world_reference_side;
    field_mesh mesh;
    random_stream rng = seeded;
    worker_pool pool(1);
    silent_sink quiet;
    if (synthesise(reference, mesh, rng, pool, quiet)) return std::nullopt;
    return span_of(mesh, world_reference_side, pool);
}

}  // namespace hevrit
