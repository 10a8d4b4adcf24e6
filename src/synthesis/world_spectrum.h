// The spectrum of a world: every coefficient drawn from a hash of the seed,
// the band and the wavenumber itself instead of from a position in the
// random stream, so meshes of every size hold the same coefficient for each
// wavenumber they share and a small mesh is the spectral crop of a large one.
#pragma once

#include <cstdint>
#include <optional>

#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"
#include "synthesis/shaping.h"

namespace hevrit {

// The key of a run's world: a hash of the stream's seeded state, so a seed
// names one world (as it names one stream; a seed and its negation name the
// same).
std::uint64_t world_key(const random_stream& seeded);

// The 64-bit mix every hash of a world is made of (SplitMix64's finaliser).
std::uint64_t world_mix(std::uint64_t z);

// Mixes the wavenumber (wx, wy) into the band's key: the hash its
// coefficient is drawn from.
std::uint64_t world_coefficient_key(std::uint64_t band_key, int wx, int wy);

// The key of band number b of a world.
std::uint64_t world_band_key(std::uint64_t world, int b);

// The largest |wavenumber| an n-point line holds on both sides: the Nyquist
// line of an even n is left out, so every size holds a symmetric set.
inline int world_reach(int n) {
    return (n - 1) / 2;
}

// The coefficients of line x = wx, 0 <= wx <= world_reach(n), of a band
// with h = 3 - D and weight w, for wy = -reach .. reach at re[wy + reach]
// and im[wy + reach]: those of the canonical half plane (wx > 0, or wx = 0
// and wy > 0); the others, whose conjugates lie in it, are set to 0. Each
// array holds 2 * reach + 1 values.
void world_line(int n, double h, double w, std::uint64_t band_key, int wx, double* re, double* im);

// Adds the band keyed by band_key (h = 3 - D, weight w) to the mesh,
// Hermitian: the coefficient of (wx, wy) sits at sample (wx mod n, wy mod n)
// and its conjugate at (-wx mod n, -wy mod n), each where the mesh stores
// it (y <= n/2). Shared over the pool in
// blocks of lines x; the same bits for any thread count.
// Counts one unit on meter per line x of the half plane done.
void add_world_band(field_mesh& mesh, int n, double h, double w, std::uint64_t band_key,
                    worker_pool& pool, const stage_meter& meter = {});

// Meshes up to this side take the range of their own field into the
// shaping; larger ones that of the world at this side.
inline constexpr int world_reference_side = 64;

// The range the first rescale of a world of s maps onto 0..1 (or the
// -limit range) before the exponent: the extremes of the same world on a
// mesh of world_reference_side, whose wavenumbers every larger mesh holds
// too. The fine detail only a larger mesh holds then leaves the shaping
// curve where it is (taking each mesh's own extremes would bend every size
// differently); the samples it carries past the range go slightly below 0
// or above 1, where the exponent keeps their sign. None for a mesh of
// world_reference_side or less (its own range is the reference), or when
// the reference cannot be made; seeded is the run's stream as seeded.
std::optional<field_span> world_reference_span(const settings& s, const random_stream& seeded);

}  // namespace hevrit
