// The batch loops of one math variant, written once for every vector unit.
// A variant's source file includes this with its lane type; everything here
// has internal linkage, because each variant's file is compiled for its own
// vector unit and no instance may be shared with code that runs elsewhere.
#pragma once

#include <cstddef>

namespace hevrit {

namespace {

// L gives width, vec, load, store, splat, pow, rough_pow, exp and sincos. The last
// partial vector is computed on padded copies by the same vector function,
// so every value takes the same path whatever its place in the array.
template <class L>
void pow_lanes(const double* x, double y, double* out, std::size_t count) {
    const typename L::vec vy = L::splat(y);
    std::size_t k = 0;
    for (; k + L::width <= count; k += L::width) L::store(out + k, L::pow(L::load(x + k), vy));
    if (k == count) return;
    double in[L::width];
    double res[L::width];
    for (std::size_t l = 0; l < L::width; ++l) in[l] = k + l < count ? x[k + l] : 1.0;
    L::store(res, L::pow(L::load(in), vy));
    for (std::size_t l = 0; k + l < count; ++l) out[k + l] = res[l];
}

template <class L>
void rough_pow_lanes(const double* x, double y, double* out, std::size_t count) {
    const typename L::vec vy = L::splat(y);
    std::size_t k = 0;
    for (; k + L::width <= count; k += L::width)
        L::store(out + k, L::rough_pow(L::load(x + k), vy));
    if (k == count) return;
    double in[L::width];
    double res[L::width];
    for (std::size_t l = 0; l < L::width; ++l) in[l] = k + l < count ? x[k + l] : 1.0;
    L::store(res, L::rough_pow(L::load(in), vy));
    for (std::size_t l = 0; k + l < count; ++l) out[k + l] = res[l];
}

template <class L>
void exp_lanes(const double* x, double* out, std::size_t count) {
    std::size_t k = 0;
    for (; k + L::width <= count; k += L::width) L::store(out + k, L::exp(L::load(x + k)));
    if (k == count) return;
    double in[L::width];
    double res[L::width];
    for (std::size_t l = 0; l < L::width; ++l) in[l] = k + l < count ? x[k + l] : 0.0;
    L::store(res, L::exp(L::load(in)));
    for (std::size_t l = 0; k + l < count; ++l) out[k + l] = res[l];
}

template <class L>
void sincos_lanes(const double* x, double* sine, double* cosine, std::size_t count) {
    typename L::vec s;
    typename L::vec c;
    std::size_t k = 0;
    for (; k + L::width <= count; k += L::width) {
        L::sincos(L::load(x + k), s, c);
        L::store(sine + k, s);
        L::store(cosine + k, c);
    }
    if (k == count) return;
    double in[L::width];
    double rs[L::width];
    double rc[L::width];
    for (std::size_t l = 0; l < L::width; ++l) in[l] = k + l < count ? x[k + l] : 0.0;
    L::sincos(L::load(in), s, c);
    L::store(rs, s);
    L::store(rc, c);
    for (std::size_t l = 0; k + l < count; ++l) {
        sine[k + l] = rs[l];
        cosine[k + l] = rc[l];
    }
}

}  // namespace

}  // namespace hevrit
