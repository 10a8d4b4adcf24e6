// Moving the uniform stream ahead by any number of draws without taking
// them. The lag table's values times 2^24 follow x(t) = x(t - 97) - x(t - 33)
// mod 2^24, so the table d draws on is the polynomial t^d reduced modulo
// t^97 + t^64 - 1 applied to today's table; the subtracted arithmetic
// sequence has a closed form. Everything is integer arithmetic mod 2^24 (the
// products wrap in 32 bits, which keeps their low 24 bits exact), so the
// result is the replay's bit for bit on every machine.
#include <array>
#include <cstdint>

#include "random/lag_slots.h"
#include "random/random_stream.h"

namespace hevrit {

namespace {

constexpr int lags = 97;
constexpr int short_lag = 33;
constexpr std::uint32_t mask24 = (1u << 24) - 1;
constexpr float two_24 = 16777216.0f;

// Coefficients of a polynomial of degree below 97, mod 2^24 in their low bits.
using poly = std::array<std::uint32_t, lags>;

// a * b mod (t^97 + t^64 - 1).
poly mul_mod(const poly& a, const poly& b) {
    std::array<std::uint32_t, 2 * lags - 1> wide{};
    for (std::size_t i = 0; i < lags; ++i) {
        const std::uint32_t ai = a[i];
        std::uint32_t* w = wide.data() + i;
        for (std::size_t j = 0; j < lags; ++j) w[j] += ai * b[j];
    }
    // t^k = t^(k - 97) - t^(k - 33), from the top down so that what lands
    // above 96 is reduced in its turn.
    for (std::size_t k = 2 * lags - 2; k >= lags; --k) {
        const std::uint32_t c = wide[k];
        wide[k - lags] += c;
        wide[k - short_lag] -= c;
    }
    poly r;
    for (std::size_t i = 0; i < lags; ++i) r[i] = wide[i] & mask24;
    return r;
}

// t^(2^k) mod (t^97 + t^64 - 1) for k = 0..63: the same for every seed,
// made once per process.
struct power_table {
    std::array<poly, 64> p;
    power_table() {
        poly t{};
        t[1] = 1;
        p[0] = t;
        for (std::size_t k = 1; k < p.size(); ++k) p[k] = mul_mod(p[k - 1], p[k - 1]);
    }
};

const power_table& powers() {
    static const power_table table;
    return table;
}

// Below this many draws taking them is cheaper than the polynomial powers
// (measured by bench/jump_bench).
constexpr std::uint64_t replay_below = 1u << 14;

}  // namespace

void random_stream::skip(std::uint64_t draws) {
    if (draws < replay_below) {
        float scratch[1024];
        while (draws > 0) {
            const std::uint64_t take = draws < 1024 ? draws : 1024;
            fill(scratch, static_cast<std::size_t>(take));
            draws -= take;
        }
        return;
    }
    state& s = st_;
    // y[k]: the value written k draws after the oldest one in the table,
    // which sits in the slot the next draw writes.
    poly y;
    for (std::size_t k = 0; k < lags; ++k)
        y[k] = static_cast<std::uint32_t>(s.u[slot_below(s.i97, k)] * two_24);
    poly r{};
    r[0] = 1;
    const power_table& table = powers();
    for (std::size_t k = 0; k < 64; ++k)
        if ((draws >> k) & 1) r = mul_mod(r, table.p[k]);
    // The new table: the value written j draws after the new oldest one is
    // t^(draws + j) applied to y; each j multiplies r by t once more.
    const int i97 = slot_below(s.i97, draws);
    for (std::size_t j = 0; j < lags; ++j) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < lags; ++k) v += r[k] * y[k];
        s.u[slot_below(i97, j)] = static_cast<float>(v & mask24) / two_24;
        const std::uint32_t top = r[lags - 1];
        for (std::size_t k = lags - 1; k > 0; --k) r[k] = r[k - 1];
        r[0] = top;
        r[lags - short_lag] = (r[lags - short_lag] - top) & mask24;  // t^97 = 1 - t^64
    }
    s.i97 = i97;
    s.j97 = slot_below(i97, lags - short_lag);
    // c steps down by cd modulo cm, staying in [0, cm).
    const auto cm = static_cast<std::int64_t>(s.cm * two_24);
    const auto cd = static_cast<std::int64_t>(s.cd * two_24);
    const auto c = static_cast<std::int64_t>(s.c * two_24);
    const auto steps = static_cast<std::int64_t>(draws % static_cast<std::uint64_t>(cm));
    std::int64_t next_c = (c - (steps * cd) % cm) % cm;
    if (next_c < 0) next_c += cm;
    s.c = static_cast<float>(next_c) / two_24;
}

}  // namespace hevrit
