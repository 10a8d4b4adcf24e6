// Impact craters stamped into the [-1, 1] field, drawn from the run's one
// random stream.
#pragma once

#include <cstdint>

#include "synthesis/mesh.h"

extern double rim_radius;  // normalised radius of the rim crest
extern double rim_height;  // profile height at the rim crest

// Makes count craters one after another in the real parts of the mesh; the
// imaginary parts become a copy of the field before the first crater.
void add_craters(complex_mesh& mesh, int count, int n, int wrap, double depth_scale,
                 double size_scale);

// Crater height at squared normalised radius v; valid once add_craters has
// set rim_radius and rim_height.
double crater_profile(double v);

// Share of the current terrain that remains at squared normalised radius v.
double crater_blend(double v);

// The pieces of one crater that every way of stamping it shares.

// Sets rim_radius and rim_height, as add_craters does first.
void set_crater_rim();

// What a crater's first three draws decide, taken from the stream in their
// fixed order: centre (slow index first), then size.
struct crater_plan {
    std::int64_t cx, cy;   // centre, inside the mesh
    std::int64_t radius;   // R, at least 3
    double depth;          // L, the depth factor
    std::int64_t wanted;   // M, the samples of the local means
};
crater_plan draw_crater(std::int64_t n, double depth_scale, double size_scale);

// One coordinate of a candidate offset for the local means, in -R..R.
std::int64_t draw_crater_offset(std::int64_t radius);

// The new height of a sample of current height cur and base height base,
// for crater height w, blend weight b and keep = 1 - b.
inline float crater_update(float cur, float base, double w, double b, double keep,
                           double mean_cur, double mean_base) {
    const double c = static_cast<double>(cur);
    const double bs = static_cast<double>(base);
    return static_cast<float>(b * c + w + keep * (mean_cur + (bs - mean_base) / 1.3));
}

// The positions octant pair (j, k) stands for, in their fixed order: four
// when k is 0 or j, else eight.
template <class Visit>
inline void visit_pair_positions(std::int64_t x, std::int64_t y, std::int64_t j, std::int64_t k,
                                 Visit visit) {
    visit(x + j, y + k);
    visit(x - k, y + j);
    visit(x - j, y - k);
    visit(x + k, y - j);
    if (k != 0 && k != j) {
        visit(x + k, y + j);
        visit(x - j, y + k);
        visit(x - k, y - j);
        visit(x + j, y - k);
    }
}
