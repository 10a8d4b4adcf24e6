// Replay against jump-ahead: the time to take d draws of the stream one
// after another, against the time random_stream::skip takes to move the
// stream on by d draws; the draws that follow are checked to agree.
//
//   jump_bench [d ...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "random/random_stream.h"

using namespace hevrit;

int main(int argc, char** argv) {
    std::vector<std::uint64_t> distances = {1000,    16000,    17000,    100000,
                                            1000000, 10000000, 100000000};
    if (argc > 1) {
        distances.clear();
        for (int i = 1; i < argc; ++i) distances.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    // The first skip makes the table of powers; time it apart.
    auto t0 = std::chrono::steady_clock::now();
    random_stream warm = *random_stream::from_seed(2);
    warm.skip(std::uint64_t{1} << 20);
    std::printf("table of powers and first skip: %.6f s\n", seconds_since(t0));
    std::printf("%12s %14s %14s %8s\n", "draws", "replay s", "skip s", "same");
    for (const std::uint64_t d : distances) {
        random_stream rng = *random_stream::from_seed(1);
        random_stream jumped = rng;
        std::vector<float> draws(std::size_t{1} << 20);
        t0 = std::chrono::steady_clock::now();
        for (std::uint64_t left = d; left > 0;) {
            const std::uint64_t take = left < draws.size() ? left : draws.size();
            rng.fill(draws.data(), static_cast<std::size_t>(take));
            left -= take;
        }
        const double replay = seconds_since(t0);
        float want[200];
        rng.fill(want, 200);

        constexpr int repeats = 20;
        t0 = std::chrono::steady_clock::now();
        random_stream copy = jumped;
        for (int r = 0; r < repeats; ++r) {
            copy = jumped;
            copy.skip(d);
        }
        const double skipped = seconds_since(t0) / repeats;
        float got[200];
        copy.fill(got, 200);
        bool same = true;
        for (int i = 0; i < 200; ++i) same &= got[i] == want[i];
        std::printf("%12llu %14.6f %14.6f %8s\n", static_cast<unsigned long long>(d), replay,
                    skipped, same ? "yes" : "NO");
    }
    return 0;
}
