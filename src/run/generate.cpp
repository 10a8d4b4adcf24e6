// The generation sequence and the whole-field operations it is built from:
// rescales, the exponent stage, the crater count and the peak search.
#include "run/generate.h"

#include <algorithm>
#include <concepts>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/portable_math.h"
#include "random/gauss.h"
#include "random/ranmar.h"
#include "run/fatal.h"
#include "run/params.h"
#include "run/workers.h"
#include "synthesis/craters.h"
#include "synthesis/spectrum.h"

namespace {

std::size_t sample_count(int n) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
}

// Samples per block of the whole-field passes: fixed, so the blocks, and the
// order their results are combined in, are the same for any thread count.
constexpr std::size_t pass_block = std::size_t{1} << 16;

// The range of real parts seen by a scan in sample order that starts min
// and max at sample 0 and replaces them only on a strict < or >: where a
// value repeats, the first sample holding it is the one kept.
struct field_span {
    float lo = 0.0f;
    float hi = 0.0f;
    std::size_t hi_at = 0;  // sample index of the (first) largest
    bool finite = true;     // every sample seen was finite
};

// An op that maps a run of samples at once (op.map_strided(re, count) on
// every other float of re), where its arithmetic pays for being batched.
template <class Op>
concept run_op = requires(const Op& op, float* re, std::size_t count) {
    op.map_strided(re, count);
    { Op::map_run } -> std::convertible_to<std::size_t>;
};

// Computes op(v) of every real part v, in parallel over fixed blocks, stores
// it back when Store is set, and returns the span of the results. A block
// other than the first starts from values every sample beats, so the
// combined span is the sequential scan's, NaNs and signed zeros included.
// A run op maps a run of samples before they are scanned; its values are
// those of one sample at a time.
template <bool Store, class Field, class Op>
field_span span_pass(Field& mesh, int n, Op op) {
    const std::size_t count = sample_count(n);
    const std::size_t blocks = block_count(count, pass_block);
    std::vector<field_span> spans(blocks);
    auto* re = mesh.block() + 1;
    for_each_block(blocks, [&](std::size_t b) {
        const std::size_t from = b * pass_block;
        const std::size_t to = std::min(count, from + pass_block);
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        std::size_t hi_at = from;
        bool finite = true;
        auto scan = [&](std::size_t k, float v) {
            finite &= std::isfinite(v);
            if (v < lo) lo = v;
            if (v > hi) {
                hi = v;
                hi_at = k;
            }
        };
        if constexpr (Store && run_op<Op>) {
            for (std::size_t r = from; r < to; r += Op::map_run) {
                const std::size_t r_end = std::min(to, r + Op::map_run);
                op.map_strided(re + 2 * r, r_end - r);
                std::size_t k = r;
                if (k == 0) {
                    lo = hi = re[0];
                    finite = std::isfinite(re[0]);
                    k = 1;
                }
                for (; k < r_end; ++k) scan(k, re[2 * k]);
            }
        } else {
            std::size_t k = from;
            if (k == 0) {
                const float v = op(re[0]);
                if constexpr (Store) re[0] = v;
                lo = hi = v;
                finite = std::isfinite(v);
                k = 1;
            }
            for (; k < to; ++k) {
                const float v = op(re[2 * k]);
                if constexpr (Store) re[2 * k] = v;
                scan(k, v);
            }
        }
        spans[b] = {lo, hi, hi_at, finite};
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
field_span map_field(complex_mesh& mesh, int n, Op op) {
    return span_pass<true>(mesh, n, op);
}

field_span span_of(const complex_mesh& mesh, int n) {
    return span_pass<false>(mesh, n, [](float v) { return v; });
}

struct unchanged {
    float operator()(float v) const { return v; }
};

// A map followed by the exponent stage, a run of samples at a time.
template <class Pre>
struct shaping_run {
    Pre pre;
    exponent_map bend;
    static constexpr std::size_t map_run = exponent_map::map_run;
    void map_strided(float* re, std::size_t count) const { bend.map_strided(re, count, pre); }
};

void progress(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

void exponent_field(complex_mesh& mesh, int n, double power) {
    map_field(mesh, n, shaping_run<unchanged>{{}, exponent_map{power}});
}

double sign_of(double x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;
}

void rescale_field(complex_mesh& mesh, int n, float lo, float hi) {
    const field_span sp = span_of(mesh, n);
    map_field(mesh, n, rescale_map(sp.lo, sp.hi, lo, hi));
}

void find_peak(const complex_mesh& mesh, int n, int& px, int& py) {
    // The span's largest is the first in sample order, which is scan order.
    const field_span sp = span_of(mesh, n);
    px = static_cast<int>(sp.hi_at / static_cast<std::size_t>(n));
    py = static_cast<int>(sp.hi_at % static_cast<std::size_t>(n));
}

bool crater_count(int n, double density, int& count) {
    const double c = portable_pow(n / 256.0, 0.7) * 700.0 * density;
    // Truncation toward zero is defined only for values that fit an int.
    if (!(c > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          c < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return false;
    count = static_cast<int>(c);
    return true;
}

void generate_field(complex_mesh& mesh, int n) {
    run_params_record& p = run_params;
    if (!p.seed_given) seed_from_clock();
    init_gauss(p.seed);
    std::printf("-seed %d\n", p.seed);
    output_params.seed = p.seed;

    if (spectral_synthesis(mesh, n) != 0) {
        // The transform has said what failed; its output is undefined and is
        // not worth a file.
        std::exit(1);
    }

    progress("rescaling");
    progress(".");
    // The stages run fused where one follows another directly: each pass
    // applies its stages to a sample in turn and yields the span of what it
    // stored, which the next rescale needs. The values are those of separate
    // passes.
    const field_span raw = span_of(mesh, n);
    if (!raw.finite)
        fatal_error("The spectrum overflows single precision: choose a smaller -dimension or band weight.\n");
    const rescale_map first = p.limit_on ? rescale_map(raw.lo, raw.hi,
                                                       static_cast<float>(p.limit_low),
                                                       static_cast<float>(p.limit_high))
                                         : rescale_map(raw.lo, raw.hi, 0.0f, 1.0f);
    progress(".");
    field_span shaped;
    if (p.power != 1.0) {
        shaped = map_field(mesh, n, shaping_run<rescale_map>{first, exponent_map{p.power}});
    } else {
        shaped = map_field(mesh, n, first);
    }
    // Past single precision the later rescales would turn the field into NaN.
    if (!shaped.finite)
        fatal_error("The exponent stage overflows single precision: choose a smaller -limit or -power.\n");

    progress(".");
    field_span signed_span = map_field(mesh, n, rescale_map(shaped.lo, shaped.hi, -1.0f, 1.0f));

    progress(".");
    if (p.craters_on) {
        int count = 0;
        if (!crater_count(n, p.crater_density, count))
            fatal_error("-craters: the crater density gives more craters than can be counted\n");
        std::printf("adding %d craters...", count);
        add_craters(mesh, count, n, p.wrap, p.crater_depth, p.crater_size);
        signed_span = span_of(mesh, n);
    }

    // The last rescale; the span of its result holds the peak.
    const field_span final_span =
        map_field(mesh, n, rescale_map(signed_span.lo, signed_span.hi, 0.0f, 1.0f));
    const int px = static_cast<int>(final_span.hi_at / static_cast<std::size_t>(n));
    const int py = static_cast<int>(final_span.hi_at % static_cast<std::size_t>(n));
    std::fputs("\n", stdout);

    p.shift_x = px - static_cast<int>(static_cast<double>(p.xsize) * static_cast<double>(p.peak_x));
    p.shift_y = py - static_cast<int>(static_cast<double>(p.ysize) * static_cast<double>(p.peak_y));
}
