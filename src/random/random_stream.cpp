// The uniform generator: Marsaglia and Zaman's lagged Fibonacci generator
// with a subtracted arithmetic sequence, its seeding, and the Gaussian
// deviates made from it.
#include "random/random_stream.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/clones.h"
#include "random/lag_slots.h"

namespace hevrit {

result<random_stream> random_stream::from_seeds(int ij, int kl) {
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081)
        return error(stream::out,
                     "The first random number seed must have a value between 0 and 31328.\n"
                     "The second seed must have a value between 0 and 30081.\n");
    int i = (ij / 177) % 177 + 2;
    int j = (ij % 177) + 2;
    int k = (kl / 169) % 178 + 1;
    int l = kl % 169;
    random_stream st;
    for (int n = 1; n <= 97; ++n) {
        float s = 0.0f;
        float t = 0.5f;
        for (int step = 0; step < 24; ++step) {
            const int m = (((i * j) % 179) * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32) s = s + t;
            t = t * 0.5f;
        }
        st.st_.u[n] = s;
    }
    st.st_.c = 362436.0f / 16777216.0f;
    st.st_.cd = 7654321.0f / 16777216.0f;
    st.st_.cm = 16777213.0f / 16777216.0f;
    st.st_.i97 = 97;
    st.st_.j97 = 33;
    return st;
}

namespace {

// Every value of the generator is a multiple of 2^-24 in (-1, 2), so single
// precision is exact throughout and the conditional corrections below can be
// computed without branches, which the processor would mispredict half the
// time: adding 0.0f to a non-negative value leaves it unchanged.
inline float wrap_unit(float v) {
    return v + (v < 0.0f ? 1.0f : 0.0f);
}
inline int step_down(int i) {
    return i == 1 ? 97 : i - 1;
}

constexpr float two_24 = 16777216.0f;

// |factor * seed| mod m with the product wrapped to 32 bits and the absolute
// value taken as two's-complement negation, all without signed overflow. The
// wrapped product -2^31 stays negative, as its negation does in 32 bits.
int wrapped_abs_mod(int factor, int seed, int m) {
    const std::uint32_t product =
        static_cast<std::uint32_t>(factor) * static_cast<std::uint32_t>(seed);
    const std::uint32_t magnitude = (product & 0x80000000u) ? 0u - product : product;
    if (magnitude == 0x80000000u)
        return -static_cast<int>(magnitude % static_cast<std::uint32_t>(m));
    return static_cast<int>(magnitude % static_cast<std::uint32_t>(m));
}

}  // namespace

float random_stream::next() {
    state& s = st_;
    const float uni = wrap_unit(s.u[s.i97] - s.u[s.j97]);
    s.u[s.i97] = uni;
    s.i97 = step_down(s.i97);
    s.j97 = step_down(s.j97);
    const float c = s.c - s.cd;
    s.c = c + (c < 0.0f ? s.cm : 0.0f);
    return wrap_unit(uni - s.c);
}

namespace {

constexpr std::int32_t fill_one = 1 << 24;
constexpr std::size_t fill_lanes = 32;
constexpr std::size_t fill_run = 32 * fill_lanes;

// n <= fill_run draws into out from the line h (97 values oldest first,
// then room for n more), with the arithmetic sequence at c; leaves the
// values made after the 97 in h and c where the last draw left it. Integer
// lane arithmetic alone, so a build for wider vectors gives the same draws.
HEVRIT_WIDE_LANES void fill_run_of(std::int32_t* h, std::int32_t& c, const std::int32_t* offset,
                                   std::int32_t cm, float* out, std::size_t n) {
    for (std::size_t base = 0; base < n; base += fill_lanes) {
        const std::size_t len = n - base < fill_lanes ? n - base : fill_lanes;
        std::int32_t* made = h + 97 + base;
        const std::int32_t* lag97 = h + base;
        const std::int32_t* lag33 = h + base + 64;
        std::int32_t uni[fill_lanes];
        for (std::size_t k = 0; k < len; ++k) {
            std::int32_t v = lag97[k] - lag33[k];
            v += v < 0 ? fill_one : 0;
            uni[k] = v;
        }
        for (std::size_t k = 0; k < len; ++k) {
            made[k] = uni[k];
            std::int32_t ck = c - offset[k];
            ck += ck < 0 ? cm : 0;
            std::int32_t v = uni[k] - ck;
            v += v < 0 ? fill_one : 0;
            out[base + k] = static_cast<float>(v) / two_24;
        }
        c -= offset[len - 1];
        c += c < 0 ? cm : 0;
    }
}

}  // namespace

void random_stream::fill(float* out, std::size_t count) {
    // The same steps on the values times 2^24, which are exact integers
    // below 2^24, laid out oldest first in a line instead of the ring: a
    // value depends on the ones 97 and 33 draws before it, so 32 values in a
    // row are independent of each other and the loops run in vector lanes.
    // The conversions both ways are exact.
    state& s = st_;
    std::int32_t h[97 + fill_run];
    for (std::size_t k = 0; k < 97; ++k)
        h[k] = static_cast<std::int32_t>(s.u[slot_below(s.i97, k)] * two_24);
    std::int32_t c = static_cast<std::int32_t>(s.c * two_24);
    const auto cd = static_cast<std::int64_t>(s.cd * two_24);
    const auto cm = static_cast<std::int32_t>(s.cm * two_24);
    // c after k + 1 more steps is c - offset[k] modulo cm.
    std::int32_t offset[fill_lanes];
    for (std::size_t k = 0; k < fill_lanes; ++k)
        offset[k] = static_cast<std::int32_t>((static_cast<std::int64_t>(k + 1) * cd) % cm);
    const int i97 = slot_below(s.i97, count);
    while (count > 0) {
        const std::size_t n = count < fill_run ? count : fill_run;
        fill_run_of(h, c, offset, cm, out, n);
        std::memmove(h, h + n, 97 * sizeof(std::int32_t));
        out += n;
        count -= n;
    }
    for (std::size_t k = 0; k < 97; ++k)
        s.u[slot_below(i97, k)] = static_cast<float>(h[k]) / two_24;
    s.c = static_cast<float>(c) / two_24;
    s.i97 = i97;
    s.j97 = slot_below(i97, 64);
}

double random_stream::gauss() {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += static_cast<double>(next()) * 32767.0;
    return gauss_fac * sum - gauss_add;
}

result<random_stream> random_stream::from_seed(int seed) {
    return from_seeds(wrapped_abs_mod(97, seed, 31329), wrapped_abs_mod(33, seed, 30082));
}

result<int> seed_from_clock() {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const auto clock = static_cast<std::int32_t>(static_cast<std::uint32_t>(now));
    result<random_stream> r = random_stream::from_seed(clock ^ 0xF37C);
    if (!r) return r.take_error();
    for (int i = 0; i < 8; ++i) r->next();
    return static_cast<int>(static_cast<double>(r->next()) * 1000000.0);
}

}  // namespace hevrit
