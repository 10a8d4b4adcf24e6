// Splits of a field's lines over the processes of a test run under
// mpiexec, and the gathering of the processes' lines into the whole field
// on rank 0, for the tests of the distributed passes.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hevrit::testing_lines {

inline int rank_here() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}
inline int ranks_here() {
    int p = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    return p;
}

// A split of n lines over p processes: (first, count) of each.
using split = std::vector<std::pair<std::int64_t, std::int64_t>>;

inline split even_split(int n, int p) {
    split s;
    std::int64_t at = 0;
    for (int r = 0; r < p; ++r) {
        const std::int64_t c = n / p + (r < n % p ? 1 : 0);
        s.push_back({at, c});
        at += c;
    }
    return s;
}

// From line n / 3 on, past the last line to line 0: process 0 with one
// line, process 1 with none (when there are three or more), the others
// sharing the rest.
inline split rotated_split(int n, int p) {
    std::vector<std::int64_t> count(static_cast<std::size_t>(p), 0);
    if (p == 1) {
        count[0] = n;
    } else {
        count[0] = 1;
        std::vector<std::size_t> sharing;
        for (int r = 1; r < p; ++r)
            if (!(p >= 3 && r == 1)) sharing.push_back(static_cast<std::size_t>(r));
        const std::int64_t rest = n - 1;
        const auto share = rest / static_cast<std::int64_t>(sharing.size());
        for (std::size_t r : sharing) count[r] = share;
        count[sharing.back()] += rest - share * static_cast<std::int64_t>(sharing.size());
    }
    split s;
    std::int64_t at = n / 3;
    for (std::int64_t c : count) {
        s.push_back({at % n, c});
        at += c;
    }
    return s;
}

// Lines first .. first + count - 1 (mod n) of the whole field z (n x n,
// line after line) into the same lines of a line array (anything with
// line(x) giving line x's n values).
template <class T, class Lines>
void put_lines(const std::vector<T>& z, int n, std::int64_t first, std::int64_t count, Lines& to) {
    const auto un = static_cast<std::size_t>(n);
    for (std::int64_t t = 0; t < count; ++t) {
        const auto x = static_cast<std::size_t>((first + t) % n);
        std::copy(z.begin() + static_cast<std::ptrdiff_t>(x * un),
                  z.begin() + static_cast<std::ptrdiff_t>((x + 1) * un),
                  to.line(static_cast<std::int64_t>(x)));
    }
}

// Gathers this process's lines of own (count * n values each) into the
// whole field on rank 0.
template <class T>
std::vector<T> gather_lines(const split& s, int n, const std::vector<T>& own) {
    const auto un = static_cast<std::size_t>(n);
    const int rank = rank_here();
    const int p = ranks_here();
    std::vector<int> counts(static_cast<std::size_t>(p)), starts(static_cast<std::size_t>(p));
    int at = 0;
    for (int r = 0; r < p; ++r) {
        counts[static_cast<std::size_t>(r)] =
            static_cast<int>(s[static_cast<std::size_t>(r)].second) * n *
            static_cast<int>(sizeof(T));
        starts[static_cast<std::size_t>(r)] = at;
        at += counts[static_cast<std::size_t>(r)];
    }
    std::vector<T> stacked(un * un);
    MPI_Gatherv(own.data(), static_cast<int>(own.size() * sizeof(T)), MPI_BYTE, stacked.data(),
                counts.data(), starts.data(), MPI_BYTE, 0, MPI_COMM_WORLD);
    std::vector<T> field(un * un);
    if (rank != 0) return field;
    std::size_t from = 0;
    for (const auto& [first, count] : s)
        for (std::int64_t l = 0; l < count; ++l, from += un)
            std::copy(stacked.begin() + static_cast<std::ptrdiff_t>(from),
                      stacked.begin() + static_cast<std::ptrdiff_t>(from + un),
                      field.begin() + static_cast<std::ptrdiff_t>(
                                          static_cast<std::size_t>((first + l) % n) * un));
    return field;
}

// The samples of a valley that runs the length of the lines and back, again
// and again across an n x n field (so its river crosses every boundary
// between processes many times), in order from its head to its end, which
// runs out to the border (the outlet without wrap, the lowest sample with
// it). The tests give it falling heights along the path.
inline std::vector<std::size_t> serpent_path(int n) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<std::size_t> path;
    for (int j = 1, pass = 0; j < n - 1; j += 3, ++pass) {
        for (int i = 1; i < n - 1; ++i) {
            const int x = pass % 2 == 0 ? i : n - 1 - i;
            path.push_back(static_cast<std::size_t>(x) * un + static_cast<std::size_t>(j));
        }
        if (j + 3 < n - 1) {
            const int x = pass % 2 == 0 ? n - 2 : 1;
            for (int y = j + 1; y < j + 3; ++y)
                path.push_back(static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y));
        }
    }
    for (std::size_t k = path.back() + 1; k % un != 0; ++k) path.push_back(k);
    return path;
}

// The main of a test program run under mpiexec: every process runs every
// test (each takes part in the collective steps), rank 0 alone reports.
inline int run_mpi_tests(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (rank_here() != 0) {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    const int failed = RUN_ALL_TESTS();
    MPI_Finalize();
    return failed;
}

}  // namespace hevrit::testing_lines
