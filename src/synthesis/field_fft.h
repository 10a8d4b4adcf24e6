// The two-dimensional transform of the synthesis: the real field that is
// the forward, unnormalised DFT of an n x n Hermitian spectrum, kept as its
// half y <= n/2, with the same bits on every machine and for any sharing of
// the work. Standard headers only; the caller brings the threads (and, in
// the distributed program, the transposes between the passes).
//
// The first pass transforms every stored column y along x: G(u, y). The
// spectrum's symmetry H(-x, -y) = conj(H(x, y)) makes G(u, -y) = conj(G(u,
// y)), so each row u of G is Hermitian along y and its transform is real:
// the second pass forms the whole row from its half and transforms two rows
// u and u + 1 at once as one complex line G(u, .) + i G(u + 1, .), whose
// transform holds row u's heights in its real parts and row u + 1's in its
// imaginary parts. Where y = -y (y = 0, and y = n/2 for even n) only the
// real part of G counts, as the Hermitian part of the line. That is about
// half the arithmetic of a complex transform of the whole mesh, and every
// line of either pass needs only its own values.
#pragma once

#include <cstddef>
#include <vector>

#include "synthesis/line_fft.h"

namespace hevrit {

// Lines in a float array: element k of line t has its real part at
// base[t * line_step + k * elem_step] and its imaginary part right after.
struct line_set {
    float* base;
    std::size_t lines;
    std::size_t elem_step;
    std::size_t line_step;
};

class field_fft {
   public:
    // A plan for lines of length n >= 1.
    explicit field_fft(int n);

    int size() const { return static_cast<int>(lines_.size()); }

    // Pass 1: the complex DFT in place of each line of the set (the stored
    // columns y, elements x). Blocks of line_lanes lines.
    // w is the scratch of the thread that runs the block.
    std::size_t first_blocks(std::size_t lines) const;
    void first_block(const line_set& s, std::size_t b, line_scratch& w) const;

    // Pass 2 on rows u of pass 1's results, each row n/2 + 1 complex values
    // from base + u * row_step: the n real heights of each row go in place
    // to its first n floats. Blocks of 2 line_lanes rows; rows 2j and 2j + 1
    // share one complex transform, so rows split among processes must be
    // split at even numbers to give the same bits.
    std::size_t second_blocks(std::size_t rows) const;
    void second_block(float* base, std::size_t rows, std::size_t row_step, std::size_t b,
                      line_scratch& w) const;

    // The whole mesh in place: the spectrum in the block as field_mesh keeps
    // it (row x of 2 (n/2 + 1) floats, value (x, y) at 2y), the heights
    // afterwards n*n floats from the block's start, (u, v) at u n + v:
    //   h(u, v) = sum_(x, y) H(x, y) e^(-2 pi i (u x + v y) / n),
    // summed over the whole Hermitian spectrum.
    // for_each_block(count, body) must call body(b, worker) once for every b
    // in [0, count), worker in [0, workers) and never the same for two
    // blocks at once, and return when all are done; the blocks of one pass
    // touch disjoint samples.
    template <class ForEach>
    void run(float* block, std::size_t workers, ForEach&& for_each_block) const {
        const auto n = lines_.size();
        const std::size_t row = 2 * (n / 2 + 1);
        const line_set columns{block, n / 2 + 1, row, 2};
        std::vector<line_scratch> scratch(workers);
        for_each_block(first_blocks(columns.lines),
                       [&](std::size_t b, std::size_t w) { first_block(columns, b, scratch[w]); });
        for_each_block(second_blocks(n), [&](std::size_t b, std::size_t w) {
            second_block(block, n, row, b, scratch[w]);
        });
        // The rows in one piece per worker: moving floats gives the same
        // result however it is split.
        const pack_plan pack(n, row, pack_pieces(workers));
        for_each_block(pack.pieces(), [&](std::size_t p, std::size_t) { pack.save(block, p); });
        for_each_block(pack.pieces(), [&](std::size_t p, std::size_t) { pack.move(block, p); });
    }

    // The pieces run shares the packing of the rows into among workers,
    // each taken twice (see pack_plan).
    std::size_t pack_pieces(std::size_t workers) const;

    // Moves the heights of rows rows, row_step floats apart, together: row
    // u to u n. Serial, in row order, as each row's new place overlaps the
    // rows before it.
    void pack_rows(float* base, std::size_t rows, std::size_t row_step) const;

    // The same move shared out in pieces of consecutive rows (at most as many as
    // asked). A piece moved
    // in row order overwrites only rows of its own that it has moved
    // already, and the last few rows of the piece before it, whose new
    // places lie below its first row's: those are copied aside first
    // (save, for every piece), then every piece moves its rows (move),
    // taking the rows copied aside from there.
    class pack_plan {
       public:
        pack_plan(std::size_t rows, std::size_t row_step, std::size_t pieces);
        std::size_t pieces() const { return first_.size() - 1; }
        void save(float* base, std::size_t piece) const;
        void move(float* base, std::size_t piece) const;

       private:
        // The first row of piece p's rows that the next piece overwrites.
        std::size_t first_saved(std::size_t p) const;

        std::size_t n_;
        std::size_t row_step_;
        std::vector<std::size_t> first_;     // first row of each piece, then rows
        std::vector<std::size_t> saved_at_;  // where piece p's saved rows start in saved_
        mutable std::vector<float> saved_;
    };

   private:
    line_fft lines_;
};

}  // namespace hevrit
