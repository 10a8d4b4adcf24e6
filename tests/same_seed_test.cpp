// A seed names the same bytes: every option set below, run twice by the
// program (the second time on one thread), writes the same file, and the
// next seed writes another. The files carry their name (the PGM comment
// block records it), so both runs use one name in folders of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct seed_case {
    const char* what;
    std::vector<std::string> options;  // with "-seed" and its value
    std::vector<std::string> types;
    std::string out_has;  // the console text shows this, when not empty
};

// The bytes one run writes under the name f, and its outcome.
std::string bytes_of_run(std::vector<std::string> args, run_result& r) {
    scratch_dir dir;
    args.insert(args.end(), {"-name", "f"});
    r = run_hevrit(args, dir.path());
    return read_file(dir / "f");
}

// The options with the value after -seed one higher.
std::vector<std::string> next_seed(std::vector<std::string> options) {
    for (std::size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "-seed") options[i + 1] = std::to_string(std::stoi(options[i + 1]) + 1);
    return options;
}

}  // namespace

TEST(SameSeed, SameBytesEveryRun) {
    const seed_case cases[] = {
        // Every stage that draws or shapes: two bands, two filters, the
        // exponent, a limit, craters and the peak shift, on a size that is
        // not a power of 2.
        {"every stage, every format",
         {"-mesh",  "72",  "-seed", "20231", "-dim", "2.3",      "-adim", "1.8", "0.5",
          "-power", "1.5", "-lpf",  "0.6",   "3",    "-bpf",     "0.2",   "4",   "-limit",
          "-0.5",   "2",   "-peak", "0.25",  "0.75", "-craters", "2",     "0.5", "1.2"},
         type_words(),
         ""},
        {"the default sequence at 32", {"-mesh", "32", "-seed", "5"}, {"mat"}, ""},
        {"craters and a band-pass on an odd mesh",
         {"-mesh", "65", "-seed", "31337", "-craters", "1.5", "1", "3", "-bpfilter", "0.3", "2"},
         {"pgm"},
         "adding 402 craters..."},
        // Wide craters after two filters, for even and odd meshes, with and
        // without wrap.
        {"filters and wide craters, N 96",
         {"-mesh", "96", "-seed", "2024", "-bpfilter", "0.2", "2", "-lpfilter", "0.5", "3",
          "-craters", "1", "1", "4"},
         {"mat"},
         "filtering array...filtering array...Calculating inverse FFT\n"},
        {"filters and wide craters, N 96, no wrap",
         {"-mesh", "96", "-seed", "2024", "-bpfilter", "0.2", "2", "-lpfilter", "0.5", "3",
          "-craters", "1", "1", "4", "-wrapoff"},
         {"mat"},
         "filtering array...filtering array...Calculating inverse FFT\n"},
        {"filters and wide craters, N 45",
         {"-mesh", "45", "-seed", "2024", "-bpfilter", "0.2", "2", "-lpfilter", "0.5", "3",
          "-craters", "1", "1", "4"},
         {"mat"},
         "filtering array...filtering array...Calculating inverse FFT\n"},
        {"filters and wide craters, N 45, no wrap",
         {"-mesh", "45", "-seed", "2024", "-bpfilter", "0.2", "2", "-lpfilter", "0.5", "3",
          "-craters", "1", "1", "4", "-wrapoff"},
         {"mat"},
         "filtering array...filtering array...Calculating inverse FFT\n"},
        {"erosion", {"-mesh", "64", "-seed", "60", "-erode"}, {"mat", "png"}, ""},
        {"the shared edge and the peak in the centre",
         {"-mesh", "48", "-seed", "9", "-edge", "-peak", "0.5", "0.5"},
         {"tga", "r16"},
         ""},
    };
    for (const seed_case& c : cases) {
        for (const std::string& type : c.types) {
            SCOPED_TRACE(std::string(c.what) + ", -type " + type);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-type", type});
            run_result a, b, other;
            const std::string first = bytes_of_run(args, a);
            std::vector<std::string> one_thread = args;
            one_thread.insert(one_thread.end(), {"-threads", "1"});
            const std::string second = bytes_of_run(one_thread, b);
            std::vector<std::string> next = next_seed(c.options);
            next.insert(next.end(), {"-type", type});
            const std::string third = bytes_of_run(next, other);
            ASSERT_EQ(a.status, 0) << a.out << a.err;
            ASSERT_EQ(b.status, 0) << b.out << b.err;
            ASSERT_EQ(other.status, 0) << other.out << other.err;
            EXPECT_FALSE(first.empty());
            EXPECT_TRUE(first == second);
            EXPECT_FALSE(first == third);
            if (!c.out_has.empty()) {
                EXPECT_NE(a.out.find(c.out_has), std::string::npos) << a.out;
            }
        }
    }
}
