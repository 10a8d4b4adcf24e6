// The whole-field shaping passes of the generation sequence: linear
// rescales, the exponent stage and the span (lowest, highest and where the
// highest lies) that each pass yields for the next one.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/pool.h"
#include "core/portable_math.h"
#include "synthesis/mesh.h"

namespace hevrit {

// The range of heights seen by a scan in sample order that starts min
// and max at sample 0 and replaces them only on a strict < or >: where a
// value repeats, the first sample holding it is the one kept.
struct field_span {
    float lo = 0.0f;
    float hi = 0.0f;
    std::size_t hi_at = 0;  // sample index of the (first) largest
    bool finite = true;     // every sample seen was finite
};

// The span of the n*n heights.
field_span span_of(const field_mesh& mesh, int n, worker_pool& pool);

// 1 for x > 0, -1 for x < 0, 0 otherwise (zero or not a number). Inline,
// so that the exponent stage's loops over a run of samples stay vector
// loops.
inline double sign_of(double x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;
}

// The linear map of a rescale from [mn, mx] onto [lo, hi], one sample at a
// time. A constant field has no range to map; it lands on the lower bound
// rather than on the 0/0 of the scale. The smallest sample lands exactly on
// lo.
struct rescale_map {
    double dmn;
    double ds;
    double dlo;
    bool constant;
    float lo;

    rescale_map(float mn, float mx, float lo_, float hi_) : lo(lo_) {
        constant = (mx == mn);
        const float s = static_cast<float>((static_cast<double>(hi_) - static_cast<double>(lo_)) /
                                           (static_cast<double>(mx) - static_cast<double>(mn)));
        dmn = mn;
        // A span narrower than about 2 / FLT_MAX (a -limit range of 1e-40, a
        // spectrum filtered almost to nothing) has a scale past single
        // precision, which would turn every sample into an infinity or NaN;
        // the scale is then kept in double, where it fits. Every other span
        // keeps the single-precision scale its seeds were made with.
        ds = std::isfinite(s) ? static_cast<double>(s)
                              : (static_cast<double>(hi_) - static_cast<double>(lo_)) /
                                    (static_cast<double>(mx) - static_cast<double>(mn));
        dlo = lo_;
    }
    float operator()(float v) const {
        if (constant) return lo;
        return static_cast<float>((static_cast<double>(v) - dmn) * ds + dlo);
    }
};

// The exponent stage on one sample: |x|^power with the sign of x; 0 stays 0.
struct exponent_map {
    double power;
    float operator()(float v) const {
        const double x = v;
        if (x == 0.0) return v;
        return static_cast<float>(portable_pow(std::fabs(x), power) * sign_of(x));
    }

    // The same on v[0 .. count), each first mapped by pre; the powers go
    // through the batch function, count at most map_run.
    static constexpr std::size_t map_run = 256;
    template <class Pre>
    void map_many(float* v, std::size_t count, Pre pre) const {
        float f[map_run];
        double magnitude[map_run] = {};  // zeroed: GCC cannot see count <= map_run
        float raised[map_run];
        for (std::size_t k = 0; k < count; ++k) {
            f[k] = pre(v[k]);
            magnitude[k] = std::fabs(static_cast<double>(f[k]));
        }
        // The floats of the powers are all the stage keeps, which is what
        // lets pow_float_each skip most of the exact powers.
        pow_float_each(magnitude, power, raised, count);
        for (std::size_t k = 0; k < count; ++k) {
            const double x = f[k];
            v[k] =
                x == 0.0 ? f[k] : static_cast<float>(static_cast<double>(raised[k]) * sign_of(x));
        }
    }
};

// An op that maps a run of samples at once (op.map_many(h, count) on
// h[0 .. count), count at most Op::map_run), where its arithmetic
// pays for being batched; its values are those of one sample at a time.
template <class Op>
concept run_op = requires(const Op& op, float* re, std::size_t count) {
    op.map_many(re, count);
    { Op::map_run } -> std::convertible_to<std::size_t>;
};

struct unchanged {
    float operator()(float v) const { return v; }
};

// A map followed by the exponent stage, a run of samples at a time.
template <class Pre>
struct shaping_run {
    Pre pre;
    exponent_map bend;
    static constexpr std::size_t map_run = exponent_map::map_run;
    void map_many(float* re, std::size_t count) const { bend.map_many(re, count, pre); }
};

// Samples per block of the whole-field passes: fixed, so the blocks, and the
// order their results are combined in, are the same for any thread count.
inline constexpr std::size_t pass_block = std::size_t{1} << 16;

// The span of one block's samples, scanned in sample order as field_span
// says: min and max start at the block's first sample (or at values every
// sample beats) and move only on a strict < or >.
struct span_scan {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    std::size_t hi_at = 0;
    bool finite = true;

    void sample(std::size_t k, float v) {
        finite &= std::isfinite(v);
        if (v < lo) lo = v;
        if (v > hi) {
            hi = v;
            hi_at = k;
        }
    }

    // Samples k .. k + count, at v[0 .. count). Most runs of a field hold
    // no new extreme: a branch-free test of the whole run (which the
    // compiler turns into vector compares) says whether it does, and only
    // then is the run scanned one sample at a time, so the result is the
    // sequential scan's, the first of equal highs and the sign of a zero
    // included. The sample-by-sample scan alone, with its unpredictable
    // branches, took a tenth of a default run on one thread.
    void samples(std::size_t k, const float* v, std::size_t count) {
        constexpr std::size_t run = 256;
        for (std::size_t r = 0; r < count; r += run) {
            const std::size_t r_end = std::min(count, r + run);
            unsigned news = 0;
            for (std::size_t i = r; i < r_end; ++i) {
                // Not finite: the exponent bits all set (an infinity or NaN).
                const unsigned top = (std::bit_cast<std::uint32_t>(v[i]) >> 23) & 0xffu;
                news |= static_cast<unsigned>(v[i] < lo) | static_cast<unsigned>(v[i] > hi) |
                        static_cast<unsigned>(top == 0xffu);
            }
            if (news)
                for (std::size_t i = r; i < r_end; ++i) sample(k + i, v[i]);
        }
    }
};

// Computes op(v) of every height v, in parallel over fixed blocks, stores
// it back (if Store), and returns the span of the results. A block other
// than the first starts from values every sample beats, so the combined
// span is the sequential scan's, NaNs and signed zeros included.
// A run op maps a run of samples before they are scanned; its values are
// those of one sample at a time.
template <bool Store, class Field, class Op>
field_span span_pass(Field& mesh, int n, worker_pool& pool, Op op) {
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(count, pass_block);
    std::vector<field_span> spans(blocks);
    auto* re = mesh.heights();
    pool.for_each_block(blocks, [&](std::size_t b) {
        const std::size_t from = b * pass_block;
        const std::size_t to = std::min(count, from + pass_block);
        span_scan scan;
        scan.hi_at = from;
        constexpr std::size_t run = [] {
            if constexpr (run_op<Op>)
                return std::size_t{Op::map_run};
            else
                return std::size_t{256};
        }();
        float mapped[run];
        for (std::size_t r = from; r < to; r += run) {
            const std::size_t r_end = std::min(to, r + run);
            const float* v = re + r;
            if constexpr (std::is_same_v<Op, unchanged>) {
            } else if constexpr (Store && run_op<Op>) {
                op.map_many(re + r, r_end - r);
            } else if constexpr (Store) {
                for (std::size_t k = r; k < r_end; ++k) re[k] = op(re[k]);
            } else {
                for (std::size_t k = r; k < r_end; ++k) mapped[k - r] = op(re[k]);
                v = mapped;
            }
            std::size_t k = r;
            if (k == 0) {
                scan.lo = scan.hi = v[0];
                scan.finite = std::isfinite(v[0]);
                k = 1;
            }
            scan.samples(k, v + (k - r), r_end - k);
        }
        spans[b] = {scan.lo, scan.hi, scan.hi_at, scan.finite};
    });
    field_span all = spans[0];
    for (std::size_t b = 1; b < blocks; ++b) {
        const field_span& sp = spans[b];
        all.finite &= sp.finite;
        if (sp.lo < all.lo) all.lo = sp.lo;
        if (sp.hi > all.hi) {
            all.hi = sp.hi;
            all.hi_at = sp.hi_at;
        }
    }
    return all;
}

template <class Op>
field_span map_field(field_mesh& mesh, int n, worker_pool& pool, Op op) {
    return span_pass<true>(mesh, n, pool, op);
}

}  // namespace hevrit
