// Replay against jump-ahead for the band fill of a distributed run: the
// time to take d draws of the stream one after another, against the time
// to compute the generator's state d draws ahead directly. The lag table
// follows x(t) = x(t - 97) - x(t - 33) mod 2^24, so d draws ahead is
// t^d mod (t^97 + t^64 - 1) applied to the table; the subtracted sequence
// has a closed form. The jump is checked against the replay.
//
//   jump_bench [d ...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "random/random_stream.h"

namespace {

constexpr int lags = 97;
constexpr std::uint32_t mask = (1u << 24) - 1;
using poly = std::vector<std::uint32_t>;  // coefficients mod 2^24, degree < 97

// a * b mod (t^97 + t^64 - 1), coefficients mod 2^24 (products wrap in 32
// bits, which keeps their low 24 bits exact).
poly mul_mod(const poly& a, const poly& b) {
    std::vector<std::uint32_t> wide(2 * lags - 1, 0);
    for (int i = 0; i < lags; ++i)
        for (int j = 0; j < lags; ++j)
            wide[static_cast<std::size_t>(i + j)] +=
                a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(j)];
    // t^k = t^(k-97) - t^(k-33), from the top down.
    for (int k = 2 * lags - 2; k >= lags; --k) {
        const std::uint32_t c = wide[static_cast<std::size_t>(k)];
        wide[static_cast<std::size_t>(k - lags)] += c;
        wide[static_cast<std::size_t>(k - 33)] -= c;
    }
    poly r(lags);
    for (int i = 0; i < lags; ++i)
        r[static_cast<std::size_t>(i)] = wide[static_cast<std::size_t>(i)] & mask;
    return r;
}

// The generator's state d draws after seeding.
random_stream::state jump(const random_stream::state& seeded, std::uint64_t d) {
    // x(t) for t = -96 .. 0 is the seeded table slot 1 - t.
    std::vector<std::uint32_t> x0(lags);
    for (int i = 0; i < lags; ++i)
        x0[static_cast<std::size_t>(i)] =
            static_cast<std::uint32_t>(seeded.u[97 - i] * 16777216.0f);
    poly result(lags, 0);
    result[0] = 1;
    poly base(lags, 0);
    base[1] = 1;
    for (std::uint64_t e = d; e > 0; e >>= 1) {
        if (e & 1) result = mul_mod(result, base);
        base = mul_mod(base, base);
    }
    random_stream::state st = seeded;
    // x(d - 96 + j), j = 0..96, from t^(d + j) mod P; x(t) sits in slot
    // 97 - ((t - 1) mod 97) for t >= 1 and in slot 1 - t before.
    for (int j = 0; j < lags; ++j) {
        std::uint32_t v = 0;
        for (int i = 0; i < lags; ++i)
            v += result[static_cast<std::size_t>(i)] * x0[static_cast<std::size_t>(i)];
        const std::int64_t t = static_cast<std::int64_t>(d) - 96 + j;
        const std::int64_t slot = t >= 1 ? 97 - ((t - 1) % 97) : 1 - t;
        st.u[slot] = static_cast<float>(v & mask) / 16777216.0f;
        // Multiply by t.
        const std::uint32_t top = result[lags - 1];
        for (int i = lags - 1; i > 0; --i)
            result[static_cast<std::size_t>(i)] = result[static_cast<std::size_t>(i - 1)];
        result[0] = top & mask;
        result[64] = (result[64] - top) & mask;
    }
    const int i97 = static_cast<int>(97 - (d % 97));
    st.i97 = i97;
    st.j97 = (i97 - 64 + 96) % 97 + 1;
    const std::int64_t cm = 16777213;
    const std::int64_t cd = 7654321 % cm;
    const std::int64_t c0 = 362436;
    const std::int64_t steps = static_cast<std::int64_t>(d % static_cast<std::uint64_t>(cm));
    std::int64_t c = (c0 - (steps * cd) % cm) % cm;
    if (c < 0) c += cm;
    st.c = static_cast<float>(c) / 16777216.0f;
    return st;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint64_t> distances = {1000, 100000, 10000000, 100000000};
    if (argc > 1) {
        distances.clear();
        for (int i = 1; i < argc; ++i) distances.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    std::printf("%12s %14s %14s %8s\n", "draws", "replay s", "jump s", "same");
    for (const std::uint64_t d : distances) {
        random_stream rng = *random_stream::from_seed(1);
        const random_stream::state seeded = rng.current();
        std::vector<float> draws(std::size_t{1} << 20);
        auto t0 = std::chrono::steady_clock::now();
        for (std::uint64_t left = d; left > 0;) {
            const std::uint64_t take = left < draws.size() ? left : draws.size();
            rng.fill(draws.data(), static_cast<std::size_t>(take));
            left -= take;
        }
        const double replay = seconds_since(t0);
        float want[4];
        rng.fill(want, 4);

        t0 = std::chrono::steady_clock::now();
        const random_stream::state st = jump(seeded, d);
        const double jumped = seconds_since(t0);
        random_stream jumped_stream = random_stream::resume(st);
        float got[4];
        jumped_stream.fill(got, 4);
        bool same = true;
        for (int i = 0; i < 4; ++i) same &= got[i] == want[i];
        std::printf("%12llu %14.6f %14.6f %8s\n", static_cast<unsigned long long>(d), replay,
                    jumped, same ? "yes" : "NO");
    }
    return 0;
}
