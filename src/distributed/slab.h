// One process's share of the mesh under FFTW's MPI distribution, and the
// collective helpers every distributed stage uses. Before the transform a
// process holds rows x of the half spectrum (value (x, y), y <= N/2, at
// floats (x - x0) * 2 (N/2 + 1) + 2y), as hevrit's mesh does. FFTW's
// transposes move the samples between the transform's passes: to columns y
// of the spectrum for the first pass, back to rows for the second, and at
// the end to whole lines y of the field, which are the output files' lines
// (sample (x, y) at (y - y0) * N + x). Rows x and lines y are held in blocks
// that start at even numbers.
#pragma once

#include <fftw3-mpi.h>
#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/error.h"

namespace hevrit {

struct slab {
    int n = 0;
    int rank = 0;
    int ranks = 1;
    std::ptrdiff_t x0 = 0;     // first row x held before the transform
    std::ptrdiff_t nx = 0;     // rows x held before the transform
    std::ptrdiff_t c0 = 0;     // first spectrum column y held in the first pass
    std::ptrdiff_t nc = 0;     // spectrum columns held in the first pass
    std::ptrdiff_t y0 = 0;     // first line y held after the transform
    std::ptrdiff_t ny = 0;     // lines y held after the transform
    std::ptrdiff_t alloc = 0;  // floats held, FFTW's working room included
    float* data = nullptr;
    fftwf_plan to_columns = nullptr;  // rows x of the spectrum to its columns y
    fftwf_plan to_rows = nullptr;     // and back, for the second pass
    fftwf_plan to_lines = nullptr;    // rows x of the field to its lines y
    // Every process's lines y after the transform, by rank.
    std::vector<std::ptrdiff_t> y_first;
    std::vector<std::ptrdiff_t> y_count;

    slab() = default;
    slab(const slab&) = delete;
    slab& operator=(const slab&) = delete;
    ~slab() { release(); }

    bool holds_x(std::int64_t x) const { return x >= x0 && x < x0 + nx; }
    bool holds_y(std::int64_t y) const { return y >= y0 && y < y0 + ny; }

    // Floats per row of the half spectrum.
    std::size_t row_floats() const { return 2 * (static_cast<std::size_t>(n) / 2 + 1); }
    // The stored value (x, y) of the spectrum, x held, y <= N/2.
    float* spectrum_at(std::int64_t x, std::int64_t y) {
        return data + static_cast<std::size_t>(x - x0) * row_floats() +
               2 * static_cast<std::size_t>(y);
    }
    // Sample (x, y) of the field, y held.
    float* field_at(std::int64_t x, std::int64_t y) {
        return data + static_cast<std::size_t>((y - y0) * n + x);
    }
    // Samples held after the transform, in local order (y outer, x inner).
    std::size_t field_samples() const {
        return static_cast<std::size_t>(ny) * static_cast<std::size_t>(n);
    }

    // The rank holding field line y (0 <= y < n).
    int owner_of_y(std::int64_t y) const;

    void release();
};

// Takes this process's share of an n x n mesh and plans the transposes
// of the transform on it (in place, timing-independent).
// Collective. False
// on every process when any process could not get its memory or its plan;
// *plan_failed tells which.
bool allocate_slab(slab& s, int n, bool* plan_failed);

// The rank and the number of processes of the run.
int run_rank();
int run_ranks();

// Collective truth: every process gets the AND (all_true) or the OR
// (any_true) of the flags.
bool all_true(bool flag);
bool any_true(bool flag);

// The error every process returns when rank 0's failed: rank 0's own, with
// its text; on the others an error with no text (they print nothing).
status agreed_failure(const slab& s, status on_rank0);

}  // namespace hevrit
