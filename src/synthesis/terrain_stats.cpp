// The terrain measurements. They follow the usual geomorphometric recipes
// so that a real elevation model run through the same code (rescaled, its
// cells square) gives comparable numbers: the drainage network comes from a
// priority flood with a tiny step and steepest descent on the filled
// surface, the way river networks are extracted from elevation models.
#include "synthesis/terrain_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "core/formatted.h"
#include "synthesis/drainage.h"
#include "synthesis/line_fft.h"

namespace hevrit {

namespace {

// Marks a measure that could not be taken: the helpers return it on too little data,
// measure_terrain starts every field with it, and the report prints a dash for it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sqrt2 = std::numbers::sqrt2;

// The area from which a sample counts as a channel.
constexpr float channel_area = 100.0f;

// Least-squares slope of y against x; NaN with fewer than two points.
double fitted_slope(const std::vector<double>& x, const std::vector<double>& y) {
    // y must hold at least as many values as x, since only x's length is looked at.
    const std::size_t m = x.size();
    if (m < 2) return nan;
    double mx = 0.0;
    double my = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(m);
    my /= static_cast<double>(m);
    double sxy = 0.0;
    double sxx = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    // With x = {0, 1, 2} and y = {1, 3, 5} the means are 1 and 3, sxy is 4 and sxx is 2, so the
    // slope is 2. When all x are equal sxx is 0 and no line can be fitted, hence NaN.
    return sxx > 0.0 ? sxy / sxx : nan;
}

// Partly reorders v, so a caller must not count on its order afterwards. For an even count it
// takes the upper of the two middle values rather than their mean: {4, 1, 3, 2} gives 3.
double median_of(std::vector<float>& v) {
    if (v.empty()) return nan;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Log-spaced bins of drained area over [lo, hi]: the bin of a.
struct area_bins {
    static constexpr int count = 12;
    double log_lo, log_hi;
    area_bins(double lo, double hi) : log_lo(std::log(lo)), log_hi(std::log(hi)) {}
    int of(double a) const {
        // An empty or reversed range puts every area outside the bins. It also keeps the division
        // below from dividing by zero.
        if (!(log_hi > log_lo)) return -1;
        // The position is taken on the log scale: over [100, 10000] an area of 1000 lies at t =
        // 0.5 and falls into bin 6 of 12.
        const double t = (std::log(a) - log_lo) / (log_hi - log_lo);
        if (t < 0.0 || t > 1.0) return -1;
        // An area equal to hi has t = 1 and would index bin 12; the min keeps it in the last bin,
        // 11.
        return std::min(count - 1, static_cast<int>(t * count));
    }
};

// Corrects by one period only, so i must lie in [-n, 2n).
int wrapped(int i, int n) {
    return i < 0 ? i + n : i >= n ? i - n : i;
}

// Slope magnitudes by central differences, in relief per sample: every
// sample of a torus, the inner samples otherwise.
std::vector<float> slopes_of(const std::vector<float>& h, int n, bool wrap) {
    std::vector<float> s;
    s.reserve(h.size());
    const auto at = [&](int x, int y) {
        return static_cast<double>(h[static_cast<std::size_t>(x) * static_cast<std::size_t>(n) +
                                     static_cast<std::size_t>(y)]);
    };
    // Without wrap the outermost lines are skipped, so x - 1 and x + 1 stay inside the mesh and
    // wrapped changes nothing.
    const int from = wrap ? 0 : 1;
    const int to = wrap ? n : n - 1;
    for (int x = from; x < to; ++x)
        for (int y = from; y < to; ++y) {
            // The two neighbours lie two samples apart, hence the factor of one half.
            const double gx = 0.5 * (at(wrapped(x + 1, n), y) - at(wrapped(x - 1, n), y));
            const double gy = 0.5 * (at(x, wrapped(y + 1, n)) - at(x, wrapped(y - 1, n)));
            s.push_back(static_cast<float>(std::sqrt(gx * gx + gy * gy)));
        }
    return s;
}

void measure_slopes(const std::vector<float>& h, int n, bool wrap, terrain_measures& m) {
    std::vector<float> s = slopes_of(h, n, wrap);
    const double total = static_cast<double>(s.size());
    // This reorders s, which does no harm: the loops below only count values and never ask where
    // they came from.
    const double med = median_of(s);
    // Multiplying by n turns relief per sample into relief per mesh side, so meshes of different
    // sizes can be compared: 0.002 per sample at n = 1000 is 2.
    m.median_slope = med * n;
    // With a median of zero the bins below would have no width; flat_share and slope_pile_up then
    // stay NaN.
    if (!(med > 0.0)) return;
    std::size_t flat = 0;
    float steepest = 0.0f;
    for (float v : s) {
        flat += v < 0.1 * med;
        steepest = std::max(steepest, v);
    }
    m.flat_share = static_cast<double>(flat) / total;
    // Bins a tenth of the median wide: a cap on the slope shows as one bin
    // far fuller than its neighbour below.
    const double width = 0.1 * med;
    // The steepest sample lands in the last bin but one, so every index computed in the next loop
    // is in range.
    std::vector<std::size_t> bins(static_cast<std::size_t>(steepest / width) + 2, 0);
    for (float v : s) ++bins[static_cast<std::size_t>(v / width)];
    // Zero means that the slopes were measured and no pile-up was found, unlike the NaN left by
    // the early return.
    m.slope_pile_up = 0.0;
    // Bin 21 starts at 2.1 times the median, so the crowded bins around the median are never taken
    // for a cap. A bin counts if it holds over 1.5 times its lower neighbour and over 0.2 % of all
    // samples: of a million samples, 5000 after a bin of 3000 pass both tests (4500 and 2000) and
    // give 0.005.
    for (std::size_t b = 21; b < bins.size(); ++b)
        if (static_cast<double>(bins[b]) > 1.5 * static_cast<double>(bins[b - 1]) &&
            static_cast<double>(bins[b]) > 0.002 * total)
            m.slope_pile_up = std::max(m.slope_pile_up, static_cast<double>(bins[b]) / total);
}

// Skewness of the Laplacian of the field smoothed at sigma = 2; without
// wrap the smoothing clamps at the border and a band of its reach is left
// out.
void measure_curvature(const std::vector<float>& h, int n, bool wrap, terrain_measures& m) {
    // Three sigma to either side, where the Gaussian has dropped to about 1 % of its peak.
    constexpr int reach = 6;
    double w[2 * reach + 1];
    double wsum = 0.0;
    // The 8 is 2 sigma squared for sigma = 2. The sum is gathered in the same statement so that
    // the next line can scale the weights to add up to 1, which leaves a constant field unchanged.
    for (int i = -reach; i <= reach; ++i) wsum += w[i + reach] = std::exp(-i * i / 8.0);
    for (double& v : w) v /= wsum;
    const auto un = static_cast<std::size_t>(n);
    // The double modulo brings negative indices into range as well: with n = 8, -3 becomes 5. The
    // clamp repeats the border sample instead.
    auto index = [&](int i) { return wrap ? ((i % n) + n) % n : std::clamp(i, 0, n - 1); };
    std::vector<double> a(h.size());
    std::vector<double> b(h.size());
    // The Gaussian is separable, so this pass smooths along y into a and the next one along x into
    // b: 26 products per sample instead of 169. Neither pass can work in place, because later
    // samples still need the unsmoothed neighbours.
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            double v = 0.0;
            for (int i = -reach; i <= reach; ++i)
                v += w[i + reach] *
                     h[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(index(y + i))];
            a[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)] = v;
        }
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            double v = 0.0;
            for (int i = -reach; i <= reach; ++i)
                v += w[i + reach] *
                     a[static_cast<std::size_t>(index(x + i)) * un + static_cast<std::size_t>(y)];
            b[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)] = v;
        }
    // Six lines are touched by the clamped smoothing and one more by the Laplacian's neighbours.
    // Without wrap a mesh of n = 14 therefore has no sample left, and the skewness stays NaN.
    const int margin = wrap ? 0 : reach + 1;
    std::vector<double> lap;
    for (int x = margin; x < n - margin; ++x)
        for (int y = margin; y < n - margin; ++y) {
            auto at = [&](int i, int j) {
                return b[static_cast<std::size_t>(index(i)) * un +
                         static_cast<std::size_t>(index(j))];
            };
            // Positive in hollows and negative on crests, so a negative skewness means that the
            // sharpest bends are found on the crests.
            lap.push_back(at(x + 1, y) + at(x - 1, y) + at(x, y + 1) + at(x, y - 1) -
                          4.0 * at(x, y));
        }
    if (lap.size() < 2) return;
    double mean = 0.0;
    for (double v : lap) mean += v;
    mean /= static_cast<double>(lap.size());
    double m2 = 0.0;
    double m3 = 0.0;
    for (double v : lap) {
        m2 += (v - mean) * (v - mean);
        m3 += (v - mean) * (v - mean) * (v - mean);
    }
    m2 /= static_cast<double>(lap.size());
    m3 /= static_cast<double>(lap.size());
    // Dividing by the 1.5th power of the variance cancels the unit of the Laplacian. A field
    // without any variation keeps NaN.
    if (m2 > 0.0) m.curvature_skewness = m3 / std::pow(m2, 1.5);
}

// The radially averaged power spectrum of the plane-detrended,
// Hann-windowed field, its exponent fitted over 4 <= k <= n/16.
void measure_spectrum(const std::vector<float>& h, int n, terrain_measures& m) {
    const auto un = static_cast<std::size_t>(n);
    // The plane through the field by least squares (x and y centred, so
    // the three terms are independent).
    const double c = 0.5 * (n - 1);
    double mean = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const double v = h[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)];
            mean += v;
            sx += (x - c) * v;
            sy += (y - c) * v;
        }
    for (int x = 0; x < n; ++x) sxx += (x - c) * (x - c);
    mean /= static_cast<double>(h.size());
    // sxx was summed along a single line; over the whole mesh each offset occurs n times, which
    // the factor n supplies. The same sum serves y, since the mesh is square.
    const double bx = sx / (sxx * n);
    const double by = sy / (sxx * n);
    std::vector<double> hann(un);
    for (int i = 0; i < n; ++i) {
        // The half-sample shift makes the window symmetric and keeps its ends just above zero:
        // with n = 8 the first and last weights are both about 0.04. The taper hides the jump
        // between opposite borders, which would otherwise leak power into every frequency.
        const double s = std::sin(std::numbers::pi * (i + 0.5) / n);
        hann[static_cast<std::size_t>(i)] = s * s;
    }
    std::vector<float> re(h.size());
    std::vector<float> im(h.size());
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const std::size_t k = static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
            re[k] = static_cast<float>((h[k] - mean - bx * (x - c) - by * (y - c)) *
                                       hann[static_cast<std::size_t>(x)] *
                                       hann[static_cast<std::size_t>(y)]);
        }
    const line_fft plan(un);
    // Element e of lane l is stored at e * line_lanes + l, so one call to the plan transforms
    // line_lanes lines side by side.
    const std::size_t len = plan.buffer_length() * line_lanes;
    std::vector<float> a_re(len), a_im(len), b_re(len), b_im(len);
    std::vector<float> odd(std::max<std::size_t>(1, plan.odd_scratch_floats()));
    // Lines then columns, line_lanes at a time; `along_y` picks the pass.
    auto pass = [&](bool along_y) {
        for (std::size_t g0 = 0; g0 < un; g0 += line_lanes) {
            // Clears what the previous group left behind: the last group may have fewer lines than
            // lanes, and its unused lanes must not hold old data.
            std::fill(a_re.begin(), a_re.end(), 0.0f);
            std::fill(a_im.begin(), a_im.end(), 0.0f);
            auto at = [&](std::size_t line, std::size_t e) {
                return along_y ? line * un + e : e * un + line;
            };
            for (std::size_t l = 0; l < line_lanes && g0 + l < un; ++l)
                for (std::size_t e = 0; e < un; ++e) {
                    a_re[e * line_lanes + l] = re[at(g0 + l, e)];
                    a_im[e * line_lanes + l] = im[at(g0 + l, e)];
                }
            // The result may end up in either pair of buffers; the return value tells which one to
            // copy back from.
            const bool in_b =
                plan.forward(a_re.data(), a_im.data(), b_re.data(), b_im.data(), odd.data());
            const std::vector<float>& o_re = in_b ? b_re : a_re;
            const std::vector<float>& o_im = in_b ? b_im : a_im;
            for (std::size_t l = 0; l < line_lanes && g0 + l < un; ++l)
                for (std::size_t e = 0; e < un; ++e) {
                    re[at(g0 + l, e)] = o_re[e * line_lanes + l];
                    im[at(g0 + l, e)] = o_im[e * line_lanes + l];
                }
        }
    };
    pass(true);
    // Works on the output of the first pass, still in re and im, which completes the
    // two-dimensional transform.
    pass(false);
    const int kmax = n / 2;
    std::vector<double> power(static_cast<std::size_t>(kmax) + 1, 0.0);
    std::vector<std::size_t> seen(power.size(), 0);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            // Indices above n/2 stand for negative frequencies: with n = 256, x = 255 is frequency
            // -1.
            const int kx = x <= n / 2 ? x : x - n;
            const int ky = y <= n / 2 ? y : y - n;
            // Rounds the distance from the origin to a whole ring: (3, 4) falls into ring 5. The
            // corners beyond ring n/2 are dropped below, as those rings are incomplete and power
            // has no slot for them.
            const auto k = static_cast<int>(std::lround(std::sqrt(double(kx * kx + ky * ky))));
            if (k > kmax) continue;
            const std::size_t i = static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
            power[static_cast<std::size_t>(k)] +=
                static_cast<double>(re[i]) * re[i] + static_cast<double>(im[i]) * im[i];
            ++seen[static_cast<std::size_t>(k)];
        }
    std::vector<double> lk;
    std::vector<double> lp;
    // The fit needs two rings, so below n = 80, where n/16 is less than 5, the slope comes out as
    // NaN.
    for (int k = 4; k <= n / 16; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (seen[i] == 0 || !(power[i] > 0.0)) continue;
        lk.push_back(std::log(static_cast<double>(k)));
        // The mean over the ring, not its sum: outer rings hold more samples, and a sum would make
        // the spectrum look flatter than it is.
        lp.push_back(std::log(power[i] / static_cast<double>(seen[i])));
    }
    // Negated so that a falling spectrum gives a positive number: power going as k^-3 yields 3.
    m.spectral_slope = -fitted_slope(lk, lp);
}

// Mean step from the outermost line to the next over the mean step 4 to 16
// lines in, over the four sides.
void measure_border(const std::vector<float>& h, int n, terrain_measures& m) {
    if (n < 34) return;
    const auto un = static_cast<std::size_t>(n);
    // Lets the loops below treat all four sides alike: depth counts inwards from the side, along
    // runs parallel to it.
    auto at = [&](int side, int depth, int along) {
        int x = 0;
        int y = 0;
        switch (side) {
            case 0:
                x = depth, y = along;
                break;
            case 1:
                x = n - 1 - depth, y = along;
                break;
            case 2:
                x = along, y = depth;
                break;
            default:
                x = along, y = n - 1 - depth;
                break;
        }
        return static_cast<double>(
            h[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y)]);
    };
    double outer = 0.0;
    double inner = 0.0;
    for (int side = 0; side < 4; ++side)
        for (int along = 0; along < n; ++along) {
            outer += std::abs(at(side, 0, along) - at(side, 1, along));
            // Twelve steps per position, each divided by 12, make one mean step. Both sums then
            // cover the same 4n positions, so their ratio is the ratio of the means.
            for (int depth = 4; depth < 16; ++depth)
                inner += std::abs(at(side, depth, along) - at(side, depth + 1, along)) / 12.0;
        }
    if (inner > 0.0) m.border_ratio = outer / inner;
}

// The steps depend on each other: the fill prepares the surface for the receivers, the receivers
// give the order, and the order is needed for the areas and for both path walks. h itself stays
// untouched, so original heights remain available for the channel slopes.
void measure_drainage(const std::vector<float>& h, int n, bool wrap, terrain_measures& m,
                      worker_pool& pool) {
    using namespace drainage;
    const std::size_t count = h.size();
    std::vector<float> filled(h);
    // The grid points into filled, not h, so each fill changes the surface that the later steps
    // see.
    const grid g{filled.data(), 1, n, wrap};
    const outlets out = outlets::of(g);
    std::vector<std::uint32_t> receiver(count);
    std::vector<std::uint32_t> order(count);
    const std::size_t raised = fill_depressions(g, out, order.data(), false);
    m.closed_depressions = static_cast<double>(raised) / static_cast<double>(count);
    std::vector<bool> in_depression(count);
    // Taken between the two fills, while filled differs from h only by the first one; after the
    // second call the comparison could also pick up that call's changes.
    for (std::size_t k = 0; k < count; ++k) in_depression[k] = filled[k] != h[k];
    fill_depressions(g, out, order.data(), true, pool);
    // Outlets and pits receive themselves, so "receiver equals sample" is the end of a flow path
    // in all the walks below.
    steepest_receivers(g, out, receiver.data(), pool);
    const std::size_t ordered = upstream_order(n, wrap, receiver.data(), order.data());
    std::vector<float> area(count);
    drainage_area(ordered, order.data(), receiver.data(), area.data(), 1);
    // A receiver word carries the diagonal flag beside the index: step reads the flag for the
    // length of the move, and down masks it off, without which the word could not serve as an
    // index.
    auto step = [&](std::size_t k) { return (receiver[k] & diagonal_bit) ? sqrt2 : 1.0; };
    auto down = [&](std::size_t k) { return static_cast<std::size_t>(receiver[k] & index_mask); };
    const double cells = static_cast<double>(count);
    // One per cent of the mesh, the upper end of the areas used in the fits; larger ones belong to
    // a few trunk streams only.
    const double top = cells / 100.0;

    // beta from 20 log-spaced areas in [10, N^2/100].
    if (top > 10.0) {
        constexpr int points = 20;
        std::vector<double> thresholds(points);
        for (int i = 0; i < points; ++i)
            thresholds[static_cast<std::size_t>(i)] =
                std::exp(std::log(10.0) + (std::log(top) - std::log(10.0)) * i / (points - 1));
        std::vector<std::size_t> at_least(points, 0);
        // The thresholds rise, so the loop can stop at the first one above a. Each sample is
        // counted at every threshold it reaches, which makes at_least a cumulative count.
        for (float a : area)
            for (int i = 0; i < points && a >= thresholds[static_cast<std::size_t>(i)]; ++i)
                ++at_least[static_cast<std::size_t>(i)];
        std::vector<double> la;
        std::vector<double> lp;
        for (int i = 0; i < points; ++i) {
            // A threshold that no sample reaches would put the log of zero into the fit.
            if (at_least[static_cast<std::size_t>(i)] == 0) continue;
            la.push_back(std::log(thresholds[static_cast<std::size_t>(i)]));
            lp.push_back(
                std::log(static_cast<double>(at_least[static_cast<std::size_t>(i)]) / cells));
        }
        m.drainage_exponent = -fitted_slope(la, lp);
    }

    // Longest flow path upstream of every sample, donors before receivers.
    std::vector<float> path(count, 0.0f);
    // Walking the order backwards means that path[k] is final before it is handed on. A donor with
    // path 2 that drains diagonally offers its receiver 3.41, and the longest offer is kept.
    for (std::size_t i = ordered; i-- > 0;) {
        const std::size_t k = order[i];
        const std::size_t r = down(k);
        if (r != k) path[r] = std::max(path[r], static_cast<float>(path[k] + step(k)));
    }
    // For n up to 100, top does not exceed channel_area, so every sample gets bin -1 and Hack's
    // exponent and the concavity end up NaN.
    const area_bins bins(channel_area, top);
    std::vector<std::vector<float>> bin_area(area_bins::count);
    std::vector<std::vector<float>> bin_path(area_bins::count);
    std::vector<double> bin_slope(area_bins::count, 0.0);
    std::vector<std::size_t> bin_reaches(area_bins::count, 0);
    std::vector<std::vector<float>> reach_area(area_bins::count);
    std::size_t channel_steps = 0;
    std::size_t diagonal = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const float a = area[k];
        // A channel sample that receives itself takes no step, so it is left out of the diagonal
        // share.
        if (a >= channel_area && down(k) != k) {
            ++channel_steps;
            diagonal += (receiver[k] & diagonal_bit) != 0;
        }
        const int b = bins.of(a);
        if (b < 0) continue;
        const auto ub = static_cast<std::size_t>(b);
        bin_area[ub].push_back(a);
        bin_path[ub].push_back(path[k]);
        // Raised samples still count for area and path length, but their original height is not
        // the surface the flow was routed on, so no slope is taken from them.
        if (in_depression[k]) continue;
        // The channel's slope over 8 steps downstream.
        std::size_t j = k;
        double run = 0.0;
        int s = 0;
        for (; s < 8 && down(j) != j; ++s) {
            run += step(j);
            j = down(j);
        }
        // The path ended before eight steps; leaving such reaches out keeps all slopes measured
        // over the same number of steps.
        if (s < 8) continue;
        // run is the true length, between 8 for straight steps only and 11.31 for diagonal ones
        // only, so the slope does not depend on the direction of flow.
        bin_slope[ub] += (static_cast<double>(h[k]) - static_cast<double>(h[j])) / run;
        ++bin_reaches[ub];
        reach_area[ub].push_back(a);
    }
    m.diagonal_steps = channel_steps > 0
                           ? static_cast<double>(diagonal) / static_cast<double>(channel_steps)
                           : nan;
    std::vector<double> la;
    std::vector<double> lpath;
    std::vector<double> ra;
    std::vector<double> rs;
    for (std::size_t b = 0; b < bin_area.size(); ++b) {
        // Bins with fewer than three samples are too thin to give a point. The medians reorder
        // bin_area and bin_path separately, which breaks their pairing, but nothing reads them
        // sample by sample afterwards.
        if (bin_area[b].size() >= 3) {
            la.push_back(std::log(median_of(bin_area[b])));
            lpath.push_back(std::log(median_of(bin_path[b])));
        }
        // The sum can be zero or negative, as h may rise along a path routed over the filled
        // surface, and the log needs a positive mean.
        if (bin_reaches[b] >= 3 && bin_slope[b] > 0.0) {
            ra.push_back(std::log(median_of(reach_area[b])));
            rs.push_back(std::log(bin_slope[b] / static_cast<double>(bin_reaches[b])));
        }
    }
    m.hack_exponent = fitted_slope(la, lpath);
    // Slope falls as area grows, so the sign is turned to report a positive concavity.
    m.concavity = -fitted_slope(ra, rs);

    // Flow distance down to the first channel sample, receivers first.
    std::vector<float>& to_channel = path;
    std::vector<float> lengths;
    for (std::size_t i = 0; i < ordered; ++i) {
        const std::size_t k = order[i];
        const std::size_t r = down(k);
        // Channel samples are the zero of the distance. A path that ends before any channel gets
        // infinity, which the additions pass on to everything upstream of it.
        if (area[k] >= channel_area)
            to_channel[k] = 0.0f;
        else if (r == k)
            to_channel[k] = std::numeric_limits<float>::infinity();
        else
            to_channel[k] = static_cast<float>(step(k) + to_channel[r]);
        // An area of exactly 1 is a sample's own cell, so only samples that nothing drains into
        // are counted: the tops of the slopes. The finite test drops those whose water never meets
        // a channel.
        if (area[k] == 1.0f && std::isfinite(to_channel[k])) lengths.push_back(to_channel[k]);
    }
    m.hillslope_length = median_of(lengths);
}

}  // namespace

// Reads sample k from src[k * stride], so the heights may sit interleaved with other data. The
// field is rescaled to a relief of 1 first, and each measurement then fills its own fields of the
// result, which keep NaN where it gives up.
terrain_measures measure_terrain(const float* src, std::size_t stride, int n, bool wrap,
                                 worker_pool& pool) {
    // A field added to terrain_measures needs its own nan here, or an untaken measure would not be
    // told apart from a real value.
    terrain_measures m{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    if (n < 8) return m;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = un * un;
    float lo = src[0];
    float hi = src[0];
    for (std::size_t k = 1; k < count; ++k) {
        lo = std::min(lo, src[k * stride]);
        hi = std::max(hi, src[k * stride]);
    }
    // A flat field has no relief to divide by, so every measure stays NaN.
    if (!(hi > lo)) return m;
    const double range = static_cast<double>(hi) - static_cast<double>(lo);
    std::vector<float> h(count);
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        // Maps the lowest sample to 0 and the highest to 1: in a field from 200 to 700, a height
        // of 450 becomes 0.5.
        h[k] = static_cast<float>((static_cast<double>(src[k * stride]) - lo) / range);
        sum += h[k];
    }
    // The mean of the rescaled heights, which equals (mean - lowest) / (highest - lowest) of the
    // source.
    m.hypsometric_integral = sum / static_cast<double>(count);
    measure_slopes(h, n, wrap, m);
    measure_curvature(h, n, wrap, m);
    measure_spectrum(h, n, m);
    measure_border(h, n, m);
    measure_drainage(h, n, wrap, m, pool);
    return m;
}

}  // namespace hevrit

namespace hevrit {

// The bracketed ranges are plain text printed beside each value; nothing is compared with them.
std::string terrain_report_text(const terrain_measures& m) {
    struct line {
        const char* name;
        double value;
        double scale;  // 100 for a share printed in per cent
        const char* real;
    };
    const line lines[] = {
        {"drainage exponent beta", m.drainage_exponent, 1, "0.43 to 0.58"},
        {"Hack's exponent h", m.hack_exponent, 1, "0.45 to 0.58"},
        {"concavity theta", m.concavity, 1, "0.12 to 0.55"},
        {"hypsometric integral", m.hypsometric_integral, 1, "0.28 to 0.40"},
        {"median slope x N / relief", m.median_slope, 1, "1.4 to 8.5"},
        {"flat share (%)", m.flat_share, 100, "1 to 20"},
        {"curvature skewness", m.curvature_skewness, 1, "-1.1 to -0.15"},
        {"coarse spectral slope", m.spectral_slope, 1, "2.4 to 3.3"},
        {"hillslope length (samples)", m.hillslope_length, 1, "7 to 10"},
        {"closed depressions (%)", m.closed_depressions, 100, "0 to 1"},
        {"slope pile-up (%)", m.slope_pile_up, 100, "0"},
        {"border step ratio", m.border_ratio, 1, "0.75 to 1.25"},
        {"diagonal channel steps (%)", m.diagonal_steps, 100, "36 to 45"},
    };
    std::string text = "terrain statistics (real terrain in brackets):\n";
    for (const line& l : lines) {
        // The dash is padded to seven characters, the width of the number format, so the brackets
        // stay aligned. A share of 0.125 with scale 100 prints as 12.50.
        const std::string v =
            std::isfinite(l.value) ? formatted("%7.2f", l.value * l.scale) : std::string("      -");
        text += formatted("  %-28s%s  [%s]\n", l.name, v.c_str(), l.real);
    }
    return text;
}

}  // namespace hevrit
