// The craters of a world (-world): each crater's centre and size drawn from
// a hash of the world's key and the crater's index, in fractions of the
// field, so every mesh size of a seed has the same craters in the same
// places, each as wide a share of the field as on the others. A world's
// crater is stamped as the average over each sample's cell of the crater
// laid on the field at its exact place and size, so a coarse mesh shows what
// a fine one shows averaged: a crater narrower than a sample leaves its
// average in the cell it falls in, not a hole one sample deep.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/crater_stamp.h"
#include "synthesis/craters.h"

namespace hevrit {

// The number of craters a world of the density has, whatever the mesh:
// that of a mesh of world_crater_side. False when it does not fit an int.
inline constexpr int world_crater_side = 256;
bool world_crater_count(double density, int& count);

// One crater of a world on a mesh of side n, in that mesh's samples. Sample
// (x, y) stands for the cell [x - 1/2, x + 1/2] x [y - 1/2, y + 1/2].
struct world_crater {
    double cx, cy;  // centre, 0 <= cx, cy < n
    double radius;  // R
    double depth;   // L, the depth factor
};

// The craters of a world on a mesh of side n, in index order: crater i of
// count has its centre at fractions of the side and its size draw from a
// hash of key and i; its radius is the share of the side a crater of that
// size draw has on a mesh of world_crater_side (0.15 s + 3 samples there),
// and its depth is that crater's depth there, so a crater covers the same
// ground with the same depth on every mesh. Nothing here depends on the
// machine or the thread count.
std::vector<world_crater> world_craters(std::uint64_t key, int count, std::int64_t n,
                                        double depth_scale, double size_scale);

// How a crater covers the cells of a mesh: the cells it reaches and, for
// each, the share of the cell inside the disc and the cell's averages of
// the crater height w (0 outside the disc) and of the blend weight b (1
// outside: the terrain stays). They are taken over a square of points in
// the cell, spaced at most R / 32 apart (one point, the sample itself, from
// R = 32 on), so that the rim, a tenth of R wide, is followed on any mesh.
class crater_cover {
   public:
    explicit crater_cover(const world_crater& c);

    // The cells reached, unwrapped: x_first .. x_last, y_first .. y_last
    // (possibly outside 0 .. n - 1; a wrapped mesh takes them mod n).
    std::int64_t x_first, x_last, y_first, y_last;

    // Narrows the cells from .. to - 1 of column x to a range [from, to)
    // outside which none of a cell lies inside the disc.
    void narrow(std::int64_t x, std::int64_t& from, std::int64_t& to) const;

    // The share of cell (x, y) inside the disc, 0 when none of it is.
    double inside(std::int64_t x, std::int64_t y) const {
        if (sub_ > 1) return inside_points(x, y);
        return v_at(static_cast<double>(x) - c_.cx, static_cast<double>(y) - c_.cy) <= 1.0 ? 1.0
                                                                                           : 0.0;
    }

    struct weights {
        double w, b;
        bool reached;  // some of the cell lies inside the disc
    };
    // The averages of w and b of the cells (x, y), y_from <= y < y_to, at
    // out[y - y_from]. The exponentials of the profile and the blend go
    // through the batch functions, which give the bits of the one-value
    // ones; each cell's points are added in their order, so a cell's
    // weights do not depend on the line it is taken with.
    void average_line(std::int64_t x, std::int64_t y_from, std::int64_t y_to, weights* out) const;

   private:
    double inside_points(std::int64_t x, std::int64_t y) const;

    // The squared normalised radius of a point at (dx, dy) from the centre,
    // and the offset of point i of sub within a cell.
    double v_at(double dx, double dy) const { return (dx * dx + dy * dy) / r2_; }
    double point(int i) const { return -0.5 + (static_cast<double>(i) + 0.5) / sub_; }

    world_crater c_;
    double r2_;
    int sub_;
    double points_;  // sub * sub
};

// The sums a crater's local means are taken from, for one line y of cells
// (x outer, in increasing order): the coverage-weighted heights now and
// before the first crater, and the coverage.
struct crater_line_sums {
    double cur = 0.0, base = 0.0, share = 0.0;
};

// The local means of lines' sums, in line order: every way of holding the
// field adds the same sums in the same order. False when the crater covers
// no point of the mesh (a crater outside an unwrapped mesh's cells).
inline bool crater_means(const std::vector<crater_line_sums>& lines, double& mean_cur,
                         double& mean_base) {
    double cur = 0.0, base = 0.0, share = 0.0;
    for (const crater_line_sums& l : lines) {
        cur += l.cur;
        base += l.base;
        share += l.share;
    }
    if (!(share > 0.0)) return false;
    mean_cur = cur / share;
    mean_base = base / share;
    return true;
}

// Adds the craters one after another to the heights of field (n*n, k = x*n
// + y), each blending towards a copy of the field before the first crater.
// A wide crater's cells are shared over the pool in fixed blocks of lines;
// the result does not depend on the thread count. A dot of progress after
// every thousand craters.
void add_world_craters(const height_view& field, const std::vector<world_crater>& craters,
                       bool wrap, worker_pool& pool, progress_sink& progress);

}  // namespace hevrit
