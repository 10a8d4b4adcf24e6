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

float ran1() {
    ran1_state_record& st = ran1_state;
    if (!st.ready) {
        std::fputs("Call the init routine seed_ran1() before calling ran1().", stderr);
        std::exit(1);
    }
    // Every value here is a multiple of 2^-24 in (-1, 2): single precision
    // is exact throughout.
    float uni = st.u[st.i97] - st.u[st.j97];
    if (uni < 0.0f) uni += 1.0f;
    st.u[st.i97] = uni;
    if (--st.i97 == 0) st.i97 = 97;
    if (--st.j97 == 0) st.j97 = 97;
    st.c -= st.cd;
    if (st.c < 0.0f) st.c += st.cm;
    uni -= st.c;
    if (uni < 0.0f) uni += 1.0f;
    return uni;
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
