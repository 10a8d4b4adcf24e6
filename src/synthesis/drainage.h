// Water on a square grid of heights: the eight neighbours of a sample, where
// water leaves the field, depression filling by priority flood, the
// steepest-descent receiver of every sample, an order from the outlets
// upstream and the drainage area. The erosion stage and the drainage
// measurements share them. Everything here is serial or split over fixed
// blocks of lines or fixed pieces of the flow graph, with fixed
// tie-breaking, so the results do not depend on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "core/pool.h"

namespace hevrit::drainage {

// A receiver word: the sample index of the receiver, with this bit set when
// it is a diagonal neighbour. A sample that is its own receiver is a root (an
// outlet, or a pit where nothing lower is near). Indices stay below 2^30
// (meshes up to max_side), so the bit and the marker below are free.
inline constexpr std::uint32_t diagonal_bit = std::uint32_t{1} << 31;
inline constexpr std::uint32_t index_mask = diagonal_bit - 1;
inline constexpr std::uint32_t unvisited = 0xFFFFFFFFu;
inline constexpr int max_side = 32768;

// Heights: n*n floats, sample k = x*n + y at h[k * stride] (stride 2 reads
// the real parts of a complex mesh). With wrap the field is a torus;
// without it the border samples have fewer neighbours.
struct grid {
    float* h;
    std::size_t stride;
    int n;
    bool wrap;

    float& operator[](std::size_t k) const { return h[k * stride]; }
    std::size_t count() const { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }
};

// Calls visit(index, diagonal) for each neighbour of (x, y) in the fixed
// order (x-1, y-1), (x-1, y), (x-1, y+1), (x, y-1), (x, y+1), (x+1, y-1),
// (x+1, y), (x+1, y+1); with wrap the indices wrap around. n must be at least
// 3, so that the eight are distinct.
template <class Visit>
inline void for_each_neighbour(int n, bool wrap, int x, int y, Visit&& visit) {
    const auto un = static_cast<std::size_t>(n);
    int xs[3] = {x - 1, x, x + 1};
    int ys[3] = {y - 1, y, y + 1};
    if (wrap) {
        if (xs[0] < 0) xs[0] = n - 1;
        if (xs[2] == n) xs[2] = 0;
        if (ys[0] < 0) ys[0] = n - 1;
        if (ys[2] == n) ys[2] = 0;
    }
    for (int i = 0; i < 3; ++i) {
        if (xs[i] < 0 || xs[i] >= n) continue;
        const std::size_t row = static_cast<std::size_t>(xs[i]) * un;
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) continue;
            if (ys[j] < 0 || ys[j] >= n) continue;
            visit(row + static_cast<std::size_t>(ys[j]), i != 1 && j != 1);
        }
    }
}

// Where water leaves the field. Without wrap: every border sample. With
// wrap there is no border, so the field's lowest level is its sea: the
// samples equal to the smallest height. Either way the outlets keep their
// heights, and every other sample drains to one of them.
struct outlets {
    bool wrap;
    int n;
    float base;  // the smallest height (wrap only)

    static outlets of(const grid& g);
    bool contains(const grid& g, std::size_t k) const {
        const auto un = static_cast<std::size_t>(n);
        return contains(g, k, static_cast<int>(k / un), static_cast<int>(k % un));
    }
    // The same for sample k at (x, y).
    bool contains(const grid& g, std::size_t k, int x, int y) const {
        if (wrap) return g[k] <= base;
        return x == 0 || y == 0 || x + 1 == n || y + 1 == n;
    }
};

// The next float above x (x finite), as std::nextafter(x, +inf) gives it,
// without the library call in the inner loops; -0 and +0 both step to the
// least positive float, and the largest float has no finite one above it
// and stays.
inline float float_above(float x) {
    if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
    if (x == std::numeric_limits<float>::max()) return x;
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0.0f ? bits + 1 : bits - 1;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

// Depression filling: every sample below the lowest level at which water
// could leave it (its spill level) is raised, so no closed depression is
// left. mark (n*n words) is scratch. Returns the number of samples raised
// (whose height changed).
//
// Without epsilon the result is the plain fill: W(c) = Z(c) at the outlets,
// elsewhere W(c) = max(Z(c), min over the neighbours n of W(n)), the least
// such W; a priority flood from the outlets.
//
// With epsilon every sample but the outlets ends strictly higher than one
// of its neighbours, so water finds a way down everywhere. The result is
// the least W with, for Z the heights before and m(c) the smallest
// float_above(W(n)) over the neighbours n of c:
//   W(c) = Z(c)                    at the outlets,
//   W(c) = Z(c)  if Z(c) >= m(c),  else W(c) = m(c)   everywhere else.
// (Outlets as outlets::of gives them: the border without wrap, the samples
// at the field's lowest height with it.) Along any chain of raised samples
// each is one float step above the one before, so no two solutions can
// support each other: this W is the only one, fixed by the field alone,
// whatever order a flood or a split of the field computes it in. A sample
// is never lowered, and one equal to m(c) keeps its own bits (a -0 stays
// -0).
std::size_t fill_depressions(const grid& g, const outlets& out, std::uint32_t* mark, bool epsilon);

// Priority flood from the outlets that cuts instead of fills: where the
// flood first reaches a sample no higher than the one it came from (the rim
// of a closed depression), the path back towards the outlet is lowered just
// below it, so the depression drains through a channel cut in its rim and
// keeps its own shape. Afterwards every sample but the roots is strictly
// higher than one of its neighbours, and no sample is higher than before.
// A path may be cut through a border outlet; the lowest samples of a
// periodic field are never reached. parent (n*n words) is scratch.
void carve_depressions(const grid& g, const outlets& out, std::uint32_t* parent);

// How a corner neighbour's height drop weighs against an edge neighbour's
// when a sample's one receiver is chosen. Steepest descent divides it by
// the distance, sqrt 2. The neighbour that would take the largest share of
// a multiple-flow-direction split weighs each slope by the width of contour
// the water crosses on its way there as well (half a side towards an edge
// neighbour, sqrt 2 / 4 towards a corner one): drop / sqrt 2 times
// 1 / sqrt 2 against the edge's drop, so half the corner's drop. Steepest
// descent on a plane sends half the samples to a corner, more than water
// channels take.
inline constexpr double steepest_descent = 0.70710678118654752440;
inline constexpr double largest_share = 0.5;

// For every sample the lower neighbour of the largest drop, a corner's
// drop times diagonal_weight, the first in neighbour order on ties (by
// default the neighbour of steepest descent); outlets, and samples with no
// lower neighbour, are their own receivers. Returns the number of
// non-outlet samples with no lower neighbour (pits).
std::size_t steepest_receivers(const grid& g, const outlets& out, std::uint32_t* receiver,
                               worker_pool& pool, double diagonal_weight = steepest_descent);

// The receiver steepest_receivers gives sample k, for one sample (after a
// change of a few heights).
std::uint32_t steepest_receiver(const grid& g, const outlets& out, std::size_t k,
                                double diagonal_weight = steepest_descent);

// Writes into order every sample once, each after its receiver: each root
// in scan order followed by everything that drains to it, depth first
// upstream. Returns the number written, which is n*n when every receiver
// chain ends at a root (a chain that loops is left out).
std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, std::uint32_t* order);

// Drainage area in samples: 1 for each sample plus the area of every sample
// that drains into it, at area[k * stride], for the count samples of order
// (upstream_order's); samples it left out keep what area held.
void drainage_area(std::size_t count, const std::uint32_t* order, const std::uint32_t* receiver,
                   float* area, std::size_t stride);

// Receivers as one byte a sample, a quarter of the words: the place of the
// receiver among the eight neighbours in for_each_neighbour's order (0 to
// 7; the opposite of place d is 7 - d), own_code for a root. The walks over
// the flow graph take them in place of the words and give the same results.
inline constexpr std::uint8_t own_code = 8;
struct receiver_codes {
    const std::uint8_t* code;
    int n;
    bool wrap;
    int shift = -1;  // log2 n where n is a power of two

    receiver_codes(const std::uint8_t* codes, int side, bool wraps);
    // The receiver of sample k.
    std::uint32_t of(std::uint32_t k) const {
        const std::uint8_t d = code[k];
        if (d == own_code) return k;
        const auto un = static_cast<std::uint32_t>(n);
        const std::uint32_t x = shift >= 0 ? k >> shift : k / un;
        const std::uint32_t y = k - x * un;
        // Place d is the neighbour (x + d / 3 - 1, y + d % 3 - 1), the
        // centre left out.
        const int e = d < 4 ? d : d + 1;
        int rx = static_cast<int>(x) + e / 3 - 1;
        int ry = static_cast<int>(y) + e % 3 - 1;
        if (rx < 0) rx = n - 1;
        if (rx == n) rx = 0;
        if (ry < 0) ry = n - 1;
        if (ry == n) ry = 0;
        return static_cast<std::uint32_t>(rx) * un + static_cast<std::uint32_t>(ry);
    }
    // Whether sample k drains to a corner neighbour.
    bool diagonal(std::uint32_t k) const {
        const std::uint8_t d = code[k];
        return d == 0 || d == 2 || d == 5 || d == 7;
    }
};

// The codes of the receiver words of an n*n field (steepest_receivers'),
// and the code of one sample k's word.
void encode_receivers(int n, const std::uint32_t* receiver, std::uint8_t* code, worker_pool& pool);
std::uint8_t receiver_code(int n, std::size_t k, std::uint32_t receiver);

// upstream_order and drainage_area (the serial walks and the parallel
// ones below) over receiver codes: the same order and the same bits.
std::size_t upstream_order(const receiver_codes& receiver, std::uint32_t* order);
void drainage_area(std::size_t count, const std::uint32_t* order, const receiver_codes& receiver,
                   float* area);
void drainage_area(const receiver_codes& receiver, float* area, worker_pool& pool);
std::size_t upstream_order(const receiver_codes& receiver, const float* area, std::uint32_t* order,
                           worker_pool& pool);

// A float's order as an unsigned key: a < b gives a smaller key than b,
// and -0 and +0 share one, as they compare equal.
inline std::uint32_t height_key(float x) {
    if (x == 0.0f) x = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The key a flood takes sample k by: its height first, then its index, so
// no two samples share one and the order is fixed by the field alone.
inline std::uint64_t flood_key(float h, std::size_t k) {
    return (static_cast<std::uint64_t>(height_key(h)) << 32) | static_cast<std::uint64_t>(k);
}
inline std::uint32_t flood_index(std::uint64_t key) {
    return static_cast<std::uint32_t>(key);
}

// A priority queue of 64-bit keys that never fall below the last one taken
// (a radix heap): a key waits in the bucket of the highest bit in which it
// differs from the last key taken, and a bucket is sorted out only when
// every lower one is empty, so each key moves at most 64 times and mostly
// stays in a few short arrays. A binary heap of a large field's flood front
// missed the cache at every level.
class rising_queue {
   public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // The last key taken (0 before the first): every key pushed must be at
    // least this.
    std::uint64_t last() const { return last_; }
    void push(std::uint64_t key) {
        buckets_[bucket_of(key)].push_back(key);
        ++size_;
    }
    // Takes the smallest key.
    // Empties the queue, keeping its buffers; the next key may be any.
    void clear() {
        for (std::vector<std::uint64_t>& b : buckets_) b.clear();
        last_ = 0;
        size_ = 0;
    }
    std::uint64_t pop() {
        if (buckets_[0].empty()) {
            std::size_t b = 1;
            while (buckets_[b].empty()) ++b;
            std::vector<std::uint64_t>& from = buckets_[b];
            std::uint64_t least = from[0];
            for (std::uint64_t k : from) least = k < least ? k : least;
            last_ = least;
            for (std::uint64_t k : from) buckets_[bucket_of(k)].push_back(k);
            from.clear();
        }
        const std::uint64_t key = buckets_[0].back();
        buckets_[0].pop_back();
        --size_;
        return key;
    }

   private:
    std::size_t bucket_of(std::uint64_t key) const {
        const std::uint64_t diff = key ^ last_;
        return diff == 0 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(diff));
    }
    std::vector<std::uint64_t> buckets_[65];
    std::uint64_t last_ = 0;
    std::size_t size_ = 0;
};

// The flood front of a priority flood whose new samples may lie below the
// one being taken (carve_depressions and the pit cuts push a depression's samples at their
// own heights): keys at least the rising queue's last go there, the others
// to a small binary heap, taken first, since everything in it lies below
// everything in the rising queue. Takes the smallest key of the two, as one
// binary heap of every key would.
class flood_front {
   public:
    bool empty() const { return rising_.empty() && below_.empty(); }
    void push(std::uint64_t key) {
        if (key >= rising_.last())
            rising_.push(key);
        else
            below_.push(key);
    }
    std::uint64_t pop() {
        if (below_.empty()) return rising_.pop();
        const std::uint64_t key = below_.top();
        below_.pop();
        return key;
    }

    // Empties the front, keeping its buffers.
    void clear() {
        rising_.clear();
        below_ = {};
    }

   private:
    rising_queue rising_;
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> below_;
};

// Whether some sample that is no outlet has no neighbour strictly lower
// (a pit, as steepest_receivers counts them), in parallel over fixed
// blocks. A field without one has no closed depression, and the priority
// floods above leave it as it is.
bool has_pits(const grid& g, const outlets& out, worker_pool& pool);

// carve_depressions, which it leaves out (every sample as it was) when the
// field has no pit: the same heights.
void carve_depressions(const grid& g, const outlets& out, std::uint32_t* parent, worker_pool& pool);

// Drainage area in samples as drainage_area sums it over upstream_order
// (1, then the areas of the donors in neighbour order, in float), at
// area[k * stride], for every sample; the same bits. The receivers must
// form a forest (every chain ending at a root, as steepest_receivers makes
// them). In parallel: each sample is summed by the thread that passes its
// last donor, so a sum waits only for its own donors.
void drainage_area(int n, bool wrap, const std::uint32_t* receiver, float* area, std::size_t stride,
                   worker_pool& pool);

// upstream_order's order, the same words, from the drained area of every
// sample (drainage_area's, at area[k * stride]): each subtree's place in
// the order follows from the sizes of the subtrees before it, so the large
// ones are laid out along their trunks first and the small ones written
// side by side in parallel, each as the serial walk would. The receivers
// must form a forest. Returns the number written, n*n.
std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, const float* area,
                           std::size_t stride, std::uint32_t* order, worker_pool& pool);

// fill_depressions with the epsilon fill shared over threads, the same
// heights and count for any thread count (the plain fill, without epsilon,
// runs as the serial one). The field is cut into square tiles of
// fill_tile_side samples, each flooded by one thread with what its
// neighbours last offered along their common edges, in rounds until no tile
// learns anything new; heights are taken in bands, lowest first, so few
// samples are taken twice. mark (n*n words) holds the heights as they are
// filled.
inline constexpr int fill_tile_side = 128;
std::size_t fill_depressions(const grid& g, const outlets& out, std::uint32_t* mark, bool epsilon,
                             worker_pool& pool);

namespace detail {
// The parallel upstream_order with the subtrees of at least counted_from
// samples counted again from their donors instead of read from their area,
// as it does past 2^24 samples, where float areas stop counting exactly;
// lower values show the counting on small fields.
std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, const float* area,
                           std::size_t stride, std::uint32_t* order, worker_pool& pool,
                           float counted_from);

// The tiled epsilon fill with tiles of side samples, on the pool's threads
// (one included), for the tests to cut small fields into many tiles.
std::size_t fill_with_epsilon(const grid& g, const outlets& out, std::uint32_t* mark,
                              worker_pool& pool, int side);
}  // namespace detail

}  // namespace hevrit::drainage
