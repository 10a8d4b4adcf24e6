// The masks of a finished field for texturing and water: the drained area,
// rivers, standing water, slope, curvature, a wetness index and a splat map
// of four material weights, each a value for every sample of the field as
// it is written (line after line, the peak shift applied).
//
// The drainage follows the terrain report's rules (drainage.h): a priority
// flood from the outlets (the border, or with wrap the field's lowest
// samples), the steepest-descent receiver of every sample, the order from
// the outlets upstream and the area. Every value comes from exact
// arithmetic in double and the portable logarithm and arc tangent, over
// fixed blocks of lines with fixed tie-breaking, so the masks are the same
// for every thread count and on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pool.h"
#include "core/settings.h"
#include "output/line_source.h"

namespace hevrit {

// What the layers are computed with.
struct mask_settings {
    int n = 0;                // the field's side N
    std::int64_t side = 0;    // lines and positions written: N, or N + 1 with the shared edge
    bool wrap = true;         // differences and drainage wrap around the border
    double relief = 0.0;      // mesh samples one unit of height spans, as in the pictures
    double water = 0.0;       // heights below this level are under water; 0: none
    double river_area = 0.0;  // rivers drain at least this share of the field's area
    double rock_slope = 0.0;  // the splat map's thresholds
    double snow_height = 0.0;
    double sand_wetness = 0.0;
    double river_width = 0.0;  // rivers widen with their area; 0: one sample wide
};

// The mask settings of s: its relief or the pictures' default, its wrap and
// edge, its water level and thresholds.
mask_settings mask_settings_of(const settings& s);

// "flow", "rivers", "lakes", "slope", "curvature", "wetness", "deposition",
// "splat": the layer's name in file names, options and messages.
const char* mask_layer_name(mask_layer layer);

// Whether the layer needs the drainage of the whole field, not only each
// sample's neighbours.
bool needs_flow(mask_layer layer);

// Standing water shallower than this (a step of the 16-bit formats) is not
// shown: the flats that rounding leaves on a drained field are not lakes.
inline constexpr double lake_tolerance = 1.0 / 65536.0;

// The field's heights a line at a time: line(i) holds the N samples of
// field line i (0 <= i < N), as the written file shows it.
class height_lines {
   public:
    virtual const float* line(std::int64_t i) const = 0;

   protected:
    ~height_lines() = default;
};

// A whole field laid out line after line: line i at h + i * n.
class whole_field final : public height_lines {
   public:
    whole_field(const float* h, int n) : h_(h), n_(static_cast<std::size_t>(n)) {}
    const float* line(std::int64_t i) const override {
        return h_ + static_cast<std::size_t>(i) * n_;
    }

   private:
    const float* h_;
    std::size_t n_;
};

// The drainage of the field, for every sample in the field's layout.
struct flow_field {
    std::vector<float> area;  // samples draining through it, itself included
    std::vector<float>
        depth;  // how far the flood filled it above its height; 0 where water runs off
    std::vector<std::uint8_t> river;  // with a river width: 1 on the widened rivers
    // The field line the arrays start at: they hold consecutive lines from
    // it on, running on past line N - 1 to line 0 (all N from 0 unless a
    // process holds only some).
    std::int64_t first_line = 0;
};

// The drainage of h, with the border as the outlets, or with wrap the
// field's lowest samples: the field is filled by a priority flood that sets
// every sample of a flat or a closed depression one float step above the
// one it was reached from, so that water crosses them, and the area is
// summed along the steepest descent of the filled field. Fields narrower
// than 3 have no flow between samples: each drains only itself. Allocates
// three arrays of n * n 32-bit words while it runs and
// returns two of them. The heights are the first N lines and positions of
// lines.
flow_field compute_flow(const line_source& lines, bool wrap, worker_pool& pool);

// With m.river_width above 0, marks in f.river every sample within half a
// river's width of a river sample (one draining at least the threshold),
// the width max(1, river_width * sqrt(A)) samples for its area A, measured
// between sample centres, wrapped where the field wraps; else leaves f as
// it is. In parallel over fixed blocks of lines, each marking only its own.
void widen_rivers(flow_field& f, const mask_settings& m, worker_pool& pool);

// What the layers of one sample are made from.
struct sample_terms {
    double h = 0.0;           // the height, 0..1
    double gx = 0.0;          // rise per sample along the line, at the relief
    double gy = 0.0;          // rise per sample toward the next line, at the relief
    double laplacian = 0.0;   // the sum of the second differences, at the relief
    double area = 1.0;        // samples drained
    double depth = 0.0;       // fill depth
    bool wide_river = false;  // on a widened river (with a river width)
    double change = 0.0;      // what the erosion stage changed (the deposition layer)
};

// The layers' values of a sample, as the exact (TIFF) files hold them.
double slope_degrees(const sample_terms& t);
// ln(a / tan b): a the drained area per unit contour width in field widths
// (area / N), tan b the local slope, at least 0.001, so that a landscape
// has the same index at every mesh size.
double wetness_index(const sample_terms& t, int n);
// The depth of standing water: the fill depth of a closed depression, or
// the depth below the water level, whichever is greater.
double water_depth(const sample_terms& t, const mask_settings& m);
// 1 where the sample drains at least the river threshold (with a river
// width: where it lies on a widened river), else 0.
double river_value(const sample_terms& t, const mask_settings& m);
// The value of any layer but the splat map.
double layer_value(mask_layer layer, const sample_terms& t, const mask_settings& m);

// The four weights of the splat map: red rock (by slope), green grass (the
// rest), blue sand (wet ground by the wetness index, and shores and beds of
// the water level), alpha snow (by height, lower on slopes facing the top
// of the picture); they add up to 255. Without flow the wetness term is
// left out.
std::array<std::uint8_t, 4> splat_weights(const sample_terms& t, const mask_settings& m, bool flow);

// The picture code of a layer's sample: 0..65535 for the 16-bit layers,
// 0 or 255 for the 8-bit ones (rivers, lakes).
std::uint32_t layer_code(mask_layer layer, const sample_terms& t, const mask_settings& m);
// Whether the layer's picture has 8 bits a sample (else 16).
bool eight_bit_layer(mask_layer layer);

// The terms of every sample of field line i (0 <= i < N): heights from h,
// differences wrapped or one-sided at the border as m says, area and depth
// from flow when given. out gets N terms. h needs the lines lines_read
// names.
void line_terms(const height_lines& h, const flow_field* flow, const mask_settings& m,
                std::int64_t i, std::vector<sample_terms>& out);

// Appends the field lines line_terms reads for field line i (some more
// than once).
void lines_read(std::int64_t i, const mask_settings& m, std::vector<std::int64_t>& out);

}  // namespace hevrit
