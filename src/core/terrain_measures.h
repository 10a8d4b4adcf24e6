// The measurements of a heightfield that tell terrain shaped by water from
// terrain that is not, as the terrain report gives them (see
// measure_terrain in hevrit.h).
#pragma once

namespace hevrit {

// What measure_terrain finds. Areas and lengths count samples; slopes are
// in units of the field's relief per sample. A statistic that the field is
// too small or too featureless to give is NaN.
struct terrain_measures {
    // Exponent beta of the drained-area distribution P(A >= a) ~ a^-beta,
    // fitted over 10 <= a <= N^2/100.
    double drainage_exponent = 0.0;
    // Hack's exponent h of the longest upstream flow path L ~ A^h over
    // 100 <= A <= N^2/100.
    double hack_exponent = 0.0;
    // Concavity theta of channel slope S ~ A^-theta over the same areas,
    // the slope taken over 8 steps downstream.
    double concavity = 0.0;
    // (mean - lowest) / (highest - lowest).
    double hypsometric_integral = 0.0;
    // Median slope magnitude (central differences) times N, over the relief.
    double median_slope = 0.0;
    // Share of samples with a slope below a tenth of the median.
    double flat_share = 0.0;
    // Skewness of the Laplacian of the field smoothed by a Gaussian of
    // sigma = 2 samples; negative where valleys are broad and ridges sharp.
    double curvature_skewness = 0.0;
    // Exponent of the radially averaged power spectrum P(k) ~ k^-gamma of
    // the plane-detrended, Hann-windowed field over 4 <= k <= N/16.
    double spectral_slope = 0.0;
    // Median flow distance (samples) from a sample draining nothing but
    // itself down to the first sample draining at least 100.
    double hillslope_length = 0.0;
    // Share of samples inside closed depressions (raised by a fill).
    double closed_depressions = 0.0;
    // The largest share of the area in one slope bin above twice the median
    // that holds more than 1.5 times the bin below it and 0.2 % of the
    // area; 0 when no bin does.
    double slope_pile_up = 0.0;
    // Mean height step from the outermost line to the next over the mean
    // step 4 to 16 lines in, over the four sides.
    double border_ratio = 0.0;
    // Share of channel steps (A >= 100) that go to a diagonal neighbour.
    double diagonal_steps = 0.0;
};

}  // namespace hevrit
