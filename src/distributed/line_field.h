// An n x n array of which a process uses only its own lines and a few lines
// of other processes: the address room of the whole field is reserved, but
// memory is taken only for the pages a process writes, so its share stays
// its lines' and the whole-field passes (synthesis/erosion_passes.h) run on
// it with the field's own sample indices.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace hevrit {

// Gives back the memory of the pages lying wholly inside [p, p + bytes);
// what they held reads as zero afterwards (for memory from mmap or a large
// malloc, which stays mapped). For an array whose values are dead while a
// stage runs and are all written again after it.
inline void give_back_pages(void* p, std::size_t bytes) {
    const std::uintptr_t page = 4096;
    auto from = reinterpret_cast<std::uintptr_t>(p);
    auto to = from + bytes;
    from = (from + page - 1) / page * page;
    to = to / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

template <class T>
class line_field {
   public:
    line_field() = default;
    // Reserves n*n values, all zero until written; throws std::bad_alloc
    // when the room cannot be had.
    explicit line_field(int n) : n_(static_cast<std::size_t>(n)) {
        bytes_ = n_ * n_ * sizeof(T);
        if (bytes_ == 0) return;
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
    }
    // The room of other, of a type of the same size, read as T values: a
    // second name for an array while its own values are not needed.
    template <class U>
    static line_field borrow(const line_field<U>& other) {
        static_assert(sizeof(U) == sizeof(T));
        line_field f;
        f.data_ = reinterpret_cast<T*>(other.data());
        f.n_ = other.side();
        f.bytes_ = f.n_ * f.n_ * sizeof(T);
        f.owns_ = false;
        return f;
    }
    line_field(const line_field&) = delete;
    line_field& operator=(const line_field&) = delete;
    line_field(line_field&& o) noexcept { *this = static_cast<line_field&&>(o); }
    line_field& operator=(line_field&& o) noexcept {
        if (this != &o) {
            release();
            data_ = o.data_;
            n_ = o.n_;
            bytes_ = o.bytes_;
            owns_ = o.owns_;
            o.data_ = nullptr;
            o.bytes_ = 0;
        }
        return *this;
    }
    ~line_field() { release(); }

    T* data() const { return data_; }
    std::size_t side() const { return n_; }
    T& operator[](std::size_t k) const { return data_[k]; }
    // The n values of line x.
    T* line(std::int64_t x) const { return data_ + static_cast<std::size_t>(x) * n_; }

    // Gives back the memory of lines [x, x + count) (the pages lying wholly
    // inside them), which read as zero again afterwards.
    void forget(std::int64_t x, std::int64_t count) const {
        give_back_pages(line(x), static_cast<std::size_t>(count) * n_ * sizeof(T));
    }

   private:
    void release() {
        if (data_ && owns_) munmap(data_, bytes_);
        data_ = nullptr;
    }
    T* data_ = nullptr;
    std::size_t n_ = 0;
    std::size_t bytes_ = 0;
    bool owns_ = true;
};

}  // namespace hevrit
