// The complex mesh: N x N single-precision complex samples in one block of
// floats. Float 0 holds no sample; sample k has its real part at float 2k + 1
// and its imaginary part at float 2k + 2. Position (x, y) is sample x*N + y:
// x is the slow index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/error.h"

namespace hevrit {

class complex_mesh {
   public:
    complex_mesh() = default;

    // Allocates the block for an n x n mesh, (n + 4)^2 * 8 bytes, and zeroes
    // the n^2 samples. Returns false (leaving the mesh empty) when the size
    // does not fit or the memory is not there.
    bool allocate(int n);
    void release() {
        block_.reset();
        n_ = 0;
    }

    bool empty() const { return !block_; }
    int size() const { return n_; }

    float* block() { return block_.get(); }
    const float* block() const { return block_.get(); }
    // Float 1: the first real part, where the interleaved samples start.
    float* samples() { return block_.get() + 1; }

    float& re(std::size_t k) { return block_[2 * k + 1]; }
    float& im(std::size_t k) { return block_[2 * k + 2]; }
    float re(std::size_t k) const { return block_[2 * k + 1]; }
    float im(std::size_t k) const { return block_[2 * k + 2]; }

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

// A view of the n*n heights of a field: sample k = x*n + y at h[k * stride]
// (stride 2 reads the real parts of a complex mesh). The stages that work on
// heights alone take one, and keep their scratch in arrays of their own.
struct height_view {
    float* h;
    std::size_t stride;
    int n;

    float& operator[](std::size_t k) const { return h[k * stride]; }
    std::size_t count() const { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }
};

// The heights of mesh: its real parts.
inline height_view heights_of(complex_mesh& mesh) {
    return {mesh.samples(), 2, mesh.size()};
}

// The byte count the allocation messages print, (n*n + 1) * 8, in unsigned
// 64-bit arithmetic (wrapping, as printed for absurd sizes).
std::uint64_t mesh_printed_bytes(int n);

// What a run says when the mesh of side n cannot be had (on standard
// error), and the line it prints when it can.
error mesh_allocation_failure(int n);
std::string mesh_allocation_note(int n);

// The size of the block, (n + 4)^2 * 8; false when it does not fit 64 bits.
bool mesh_block_bytes(int n, std::uint64_t& bytes);

}  // namespace hevrit
