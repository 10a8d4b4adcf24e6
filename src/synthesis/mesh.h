// The field mesh: one block of n rows of 2 (n/2 + 1) floats that holds first
// the half spectrum, then the heights. The heights are the real part of the
// transform of a Hermitian spectrum, so the spectrum is kept for the
// frequencies (x, y) with 0 <= y <= n/2 only, complex value (x, y) at floats
// 2y and 2y + 1 of row x; the other half is its conjugate, (x, y) =
// conj(-x, -y). The transform leaves the heights in place, n*n floats from
// the start of the block: position (x, y) is sample x*n + y, x the slow
// index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/error.h"

namespace hevrit {

class field_mesh {
   public:
    field_mesh() = default;

    // Allocates the block for an n x n mesh and zeroes it. Returns false
    // (leaving the mesh empty) when the size does not fit or the memory is
    // not there.
    bool allocate(int n);
    void release() {
        block_.reset();
        n_ = 0;
    }

    bool empty() const { return !block_; }
    int size() const { return n_; }

    float* block() { return block_.get(); }
    const float* block() const { return block_.get(); }

    // Floats per row of the spectrum, 2 (n/2 + 1).
    std::size_t row_floats() const { return spectrum_row_floats(n_); }
    static std::size_t spectrum_row_floats(int n) {
        return 2 * (static_cast<std::size_t>(n) / 2 + 1);
    }
    // The stored spectrum value (x, y), 0 <= y <= n/2: real part first.
    float* spectrum_at(int x, int y) {
        return block_.get() + static_cast<std::size_t>(x) * row_floats() +
               2 * static_cast<std::size_t>(y);
    }
    const float* spectrum_at(int x, int y) const {
        return block_.get() + static_cast<std::size_t>(x) * row_floats() +
               2 * static_cast<std::size_t>(y);
    }

    // The heights, once transformed (or taken from a file).
    float* heights() { return block_.get(); }
    const float* heights() const { return block_.get(); }
    float& height(std::size_t k) { return block_[k]; }
    float height(std::size_t k) const { return block_[k]; }

    // Sample index of position (x, y).
    std::size_t at(int x, int y) const {
        return static_cast<std::size_t>(x) * static_cast<std::size_t>(n_) +
               static_cast<std::size_t>(y);
    }

   private:
    struct free_deleter {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float[], free_deleter> block_;
    int n_ = 0;
};

// A view of the n*n heights of a field: sample k = x*n + y at h[k * stride].
// The stages that work on heights alone take one, and keep their scratch in
// arrays of their own.
struct height_view {
    float* h;
    std::size_t stride;
    int n;

    float& operator[](std::size_t k) const { return h[k * stride]; }
    std::size_t count() const { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }
};

// The heights of a transformed mesh.
inline height_view heights_of(field_mesh& mesh) {
    return {mesh.heights(), 1, mesh.size()};
}

// The byte count the allocation messages print, (n*n + 1) * 8, in unsigned
// 64-bit arithmetic (wrapping, as printed for absurd sizes). The figure is
// the one the messages have always given, for a full complex array; scripts
// read these lines, so it stays, although the mesh takes about half of it.
std::uint64_t mesh_printed_bytes(int n);

// What a run says when the mesh of side n cannot be had (on standard
// error), and the line it prints when it can.
error mesh_allocation_failure(int n);
std::string mesh_allocation_note(int n);

// The size of the block, n * 2 (n/2 + 1) * 4; false when it does not fit
// 64 bits.
bool mesh_block_bytes(int n, std::uint64_t& bytes);

}  // namespace hevrit
