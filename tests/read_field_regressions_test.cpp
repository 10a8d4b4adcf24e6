// The inputs the fuzzers once broke a reader with, kept in
// tests/fuzz/regressions/<reader>/: each is read through -from's whole path
// and must end in a field or in a refusal that names the file and says why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "input/read_field.h"

namespace fs = std::filesystem;

namespace {

TEST(ReadFieldRegressions, KeptInputsEndCleanly) {
    const fs::path folder = fs::path(__FILE__).parent_path() / "fuzz" / "regressions";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto& reader : fs::directory_iterator(folder))
        for (const auto& input : fs::directory_iterator(reader.path())) {
            const std::string path = input.path().string();
            const hevrit::read_field_result r = hevrit::read_field(path, 65536);
            if (r.ok) {
                EXPECT_EQ(r.heights.size(),
                          static_cast<std::size_t>(r.side) * static_cast<std::size_t>(r.side))
                    << path;
                for (float h : r.heights) ASSERT_TRUE(std::isfinite(h)) << path;
                continue;
            }
            const std::string prefix = "-from: " + path + ": ";
            EXPECT_EQ(0u, r.message.find(prefix)) << r.message;
            EXPECT_GT(r.message.size(), prefix.size() + 8) << r.message;
            EXPECT_EQ(r.message.find('\n'), r.message.size() - 1) << r.message;
            EXPECT_NE(": \n", r.message.substr(r.message.size() - 3)) << r.message;
        }
}

}  // namespace
