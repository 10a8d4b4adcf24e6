// fftnf against FFTW's own whole-array plan, on shapes that cross several
// line groups and end in a short one, in both directions; and the same bits
// for every thread count.
#include "synthesis/transform.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "run/params.h"

TEST(Fftnf, AgreesWithFftwAndIgnoresTheThreadCount) {
    struct shape {
        int fast;
        int slow;
    };
    for (const shape s : {shape{97, 97}, shape{130, 40}, shape{40, 130}, shape{64, 64}}) {
        for (int sign : {-2, 2}) {
            const std::size_t count =
                static_cast<std::size_t>(s.fast) * static_cast<std::size_t>(s.slow);
            // Float 0 unused, as in the mesh.
            std::vector<float> input(2 * count + 1);
            for (std::size_t k = 0; k < count; ++k) {
                const double dk = static_cast<double>(k);
                input[2 * k + 1] = static_cast<float>(std::sin(1.3 * dk) + 0.001 * dk);
                input[2 * k + 2] = static_cast<float>(std::cos(0.7 * dk * dk));
            }
            const int dims[2] = {s.fast, s.slow};
            std::vector<float> first;
            for (int threads : {1, 3}) {
                run_params.threads = threads;
                std::vector<float> mine = input;
                ASSERT_EQ(fftnf(2, dims, mine.data() + 1, mine.data() + 2, sign, 1.0), 0);
                if (first.empty()) {
                    first = mine;
                    continue;
                }
                EXPECT_EQ(std::memcmp(first.data(), mine.data(), mine.size() * sizeof(float)), 0)
                    << s.fast << "x" << s.slow << " sign " << sign;
            }

            std::vector<float> ref = input;
            fftwf_iodim io[2] = {{s.slow, 2 * s.fast, 2 * s.fast}, {s.fast, 2, 2}};
            float* ri = ref.data() + (sign < 0 ? 1 : 2);
            float* ii = ref.data() + (sign < 0 ? 2 : 1);
            fftwf_plan plan =
                fftwf_plan_guru_split_dft(2, io, 0, nullptr, ri, ii, ri, ii, FFTW_ESTIMATE);
            ASSERT_NE(plan, nullptr);
            fftwf_execute(plan);
            fftwf_destroy_plan(plan);

            // Single-precision noise relative to the largest value.
            double worst = 0.0;
            double largest = 0.0;
            for (std::size_t f = 1; f < ref.size(); ++f) {
                worst = std::max(worst, std::fabs(static_cast<double>(first[f] - ref[f])));
                largest = std::max(largest, std::fabs(static_cast<double>(ref[f])));
            }
            EXPECT_LT(worst, 1e-6 * largest) << s.fast << "x" << s.slow << " sign " << sign;
        }
    }
    run_params.threads = 0;
}
