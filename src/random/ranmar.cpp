// The uniform generator: Marsaglia and Zaman's lagged Fibonacci generator
// with a subtracted arithmetic sequence, and its seeding.
#include "random/ranmar.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "run/params.h"

ran1_state_record ran1_state;

void seed_ran1(int ij, int kl) {
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
        std::fputs("The first random number seed must have a value between 0 and 31328.\n", stdout);
        std::fputs("The second seed must have a value between 0 and 30081.\n", stdout);
        std::exit(1);
    }
    int i = (ij / 177) % 177 + 2;
    int j = (ij % 177) + 2;
    int k = (kl / 169) % 178 + 1;
    int l = kl % 169;
    ran1_state_record& st = ran1_state;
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
        st.u[n] = s;
    }
    st.c = 362436.0f / 16777216.0f;
    st.cd = 7654321.0f / 16777216.0f;
    st.cm = 16777213.0f / 16777216.0f;
    st.i97 = 97;
    st.j97 = 33;
    st.ready = 1;
}

namespace {

[[noreturn]] void not_seeded() {
    std::fputs("Call the init routine seed_ran1() before calling ran1().", stderr);
    std::exit(1);
}

// Every value of the generator is a multiple of 2^-24 in (-1, 2), so single
// precision is exact throughout and the conditional corrections below can be
// computed without branches, which the processor would mispredict half the
// time: adding 0.0f to a non-negative value leaves it unchanged.
inline float wrap_unit(float v) { return v + (v < 0.0f ? 1.0f : 0.0f); }
inline int step_down(int i) { return i == 1 ? 97 : i - 1; }

constexpr float two_24 = 16777216.0f;

}  // namespace

float ran1() {
    ran1_state_record& st = ran1_state;
    if (!st.ready) [[unlikely]]
        not_seeded();
    const float uni = wrap_unit(st.u[st.i97] - st.u[st.j97]);
    st.u[st.i97] = uni;
    st.i97 = step_down(st.i97);
    st.j97 = step_down(st.j97);
    const float c = st.c - st.cd;
    st.c = c + (c < 0.0f ? st.cm : 0.0f);
    return wrap_unit(uni - st.c);
}

void ran1_fill(float* out, std::size_t count) {
    ran1_state_record& st = ran1_state;
    if (!st.ready) [[unlikely]]
        not_seeded();
    // The same steps on the values times 2^24, which are exact integers
    // below 2^24: integer operations shorten the chain from one draw to the
    // next, and the conversions both ways are exact.
    std::int32_t u[98];
    for (int n = 1; n <= 97; ++n) u[n] = static_cast<std::int32_t>(st.u[n] * two_24);
    std::int32_t c = static_cast<std::int32_t>(st.c * two_24);
    const auto cd = static_cast<std::int32_t>(st.cd * two_24);
    const auto cm = static_cast<std::int32_t>(st.cm * two_24);
    constexpr std::int32_t one = 1 << 24;
    int i = st.i97;
    int j = st.j97;
    for (std::size_t d = 0; d < count; ++d) {
        std::int32_t uni = u[i] - u[j];
        uni += uni < 0 ? one : 0;
        u[i] = uni;
        i = step_down(i);
        j = step_down(j);
        c -= cd;
        c += c < 0 ? cm : 0;
        uni -= c;
        uni += uni < 0 ? one : 0;
        out[d] = static_cast<float>(uni) / two_24;
    }
    for (int n = 1; n <= 97; ++n) st.u[n] = static_cast<float>(u[n]) / two_24;
    st.c = static_cast<float>(c) / two_24;
    st.i97 = i;
    st.j97 = j;
}

namespace {

// |factor * seed| mod m with the product wrapped to 32 bits and the absolute
// value taken as two's-complement negation, all without signed overflow. The
// wrapped product -2^31 stays negative, as its negation does in 32 bits.
int wrapped_abs_mod(int factor, int seed, int m) {
    const std::uint32_t product =
        static_cast<std::uint32_t>(factor) * static_cast<std::uint32_t>(seed);
    const std::uint32_t magnitude = (product & 0x80000000u) ? 0u - product : product;
    if (magnitude == 0x80000000u) return -static_cast<int>(magnitude % static_cast<std::uint32_t>(m));
    return static_cast<int>(magnitude % static_cast<std::uint32_t>(m));
}

}  // namespace

void split_seed(int seed) {
    const int ij = wrapped_abs_mod(97, seed, 31329);
    const int kl = wrapped_abs_mod(33, seed, 30082);
    seed_ran1(ij, kl);
}

void seed_from_clock() {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const auto clock = static_cast<std::int32_t>(static_cast<std::uint32_t>(now));
    split_seed(clock ^ 0xF37C);
    for (int i = 0; i < 8; ++i) ran1();
    run_params.seed = static_cast<int>(static_cast<double>(ran1()) * 1000000.0);
}
