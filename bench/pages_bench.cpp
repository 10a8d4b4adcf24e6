// Fresh pages for the mesh: 4 KiB pages against transparent huge pages. A
// run's mesh is new memory, which the kernel clears on first touch; huge
// pages take 512 times fewer faults but are cleared in larger pieces, and
// they change the cost of the transform's column walks. For each kind this
// maps a block of the mesh's size, touches it first on one thread and on
// every thread (as the band fill does), and times FFTW's transform on it as
// the mesh lays it out (float 1, stride 2, FFTW_ESTIMATE, one thread).
//
//   pages_bench [N [repeats [threads]]]     (default 4096 5, one per core)
//
// Prints one line per kind and thread count: the first touch of a block of
// memory new to the process (as a run's mesh is), the median touch of the
// blocks mapped again after it, and the median transform:
//   pages=<4k|huge> threads=<T> first=<s> (<GB/s>) again=<s> (<GB/s>) fft=<s>
#include <fftw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct fresh_block {
    void* p = nullptr;
    std::size_t bytes = 0;
    fresh_block(std::size_t b, bool huge) : bytes(b) {
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            p = nullptr;
            return;
        }
        madvise(p, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    }
    ~fresh_block() {
        if (p) munmap(p, bytes);
    }
    fresh_block(const fresh_block&) = delete;
    fresh_block& operator=(const fresh_block&) = delete;
};

// Writes one float into every 4 KiB of the block, threads taking equal
// contiguous shares, as the band fill's rows are shared.
double touch(fresh_block& b, int threads) {
    auto* bytes = static_cast<unsigned char*>(b.p);
    const std::size_t pages = b.bytes / 4096;
    const auto t0 = std::chrono::steady_clock::now();
    auto share = [&](int t) {
        const std::size_t from =
            pages * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
        const std::size_t to =
            pages * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
        for (std::size_t q = from; q < to; ++q) bytes[q * 4096] = 1;
    };
    std::vector<std::thread> team;
    for (int t = 1; t < threads; ++t) team.emplace_back(share, t);
    share(0);
    for (std::thread& t : team) t.join();
    return seconds_since(t0);
}

double transform(fresh_block& b, int n) {
    auto* f = static_cast<float*>(b.p);
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < count; ++k) {
        f[2 * k + 1] = static_cast<float>(k % 1013) * 1e-3f;
        f[2 * k + 2] = static_cast<float>(k % 991) * -1e-3f;
    }
    fftwf_iodim dims[2] = {{n, 2 * n, 2 * n}, {n, 2, 2}};
    fftwf_plan plan =
        fftwf_plan_guru_split_dft(2, dims, 0, nullptr, f + 1, f + 2, f + 1, f + 2, FFTW_ESTIMATE);
    if (!plan) return -1.0;
    const auto t0 = std::chrono::steady_clock::now();
    fftwf_execute(plan);
    const double s = seconds_since(t0);
    fftwf_destroy_plan(plan);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const unsigned cores = std::thread::hardware_concurrency();
    const int all = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(cores > 0 ? cores : 1);
    if (n < 1 || all < 1) {
        std::fputs("usage: pages_bench [N [repeats [threads]]]\n", stderr);
        return 1;
    }
    const std::size_t side = static_cast<std::size_t>(n) + 4;
    const std::size_t bytes = side * side * 8;
    for (const bool huge : {false, true}) {
        for (const int threads : {1, all}) {
            std::vector<double> touches, ffts;
            for (int r = 0; r < repeats; ++r) {
                fresh_block b(bytes, huge);
                if (!b.p) {
                    std::fputs("pages_bench: cannot map the block\n", stderr);
                    return 1;
                }
                touches.push_back(touch(b, threads));
                if (threads == 1) ffts.push_back(transform(b, n));
            }
            // The first block of a kind comes from memory this process has
            // not had before, like a run's mesh; later ones reuse the pages
            // it has just given back.
            const double first = touches.front();
            touches.erase(touches.begin());
            const double again = touches.empty() ? first : median(touches);
            std::printf("pages=%s threads=%d first=%.4f (%.2f GB/s) again=%.4f (%.2f GB/s)",
                        huge ? "huge" : "4k", threads, first,
                        static_cast<double>(bytes) / first / 1e9, again,
                        static_cast<double>(bytes) / again / 1e9);
            if (!ffts.empty()) std::printf(" fft=%.4f", median(ffts));
            std::printf("\n");
            if (all == 1) break;
        }
    }
    return 0;
}
