// Running the program under test and small file helpers.
#include "test_support.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/pool.h"
#include "output/formats.h"
#include "process_control.h"

namespace fs = std::filesystem;

std::string hevrit_binary() {
    return HEVRIT_BINARY;
}

run_result run_command(const std::vector<std::string>& argv, const fs::path& cwd) {
    // No test waits this long; ctest's own timeout ends a run that hangs.
    running_process p(argv, cwd);
    return p.finish(std::chrono::hours(1));
}

// HEVRIT_TEST_LAUNCHER names a command, words split at spaces, that runs the
// program (an emulator for the CPU it was built for), as the kernel cannot
// start a program of another architecture by itself.
std::vector<std::string> launcher_words() {
    std::vector<std::string> words;
    const char* launcher = std::getenv("HEVRIT_TEST_LAUNCHER");
    if (launcher == nullptr) return words;
    std::string word;
    for (const char* c = launcher;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return words;
}

run_result run_hevrit(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv = launcher_words();
    argv.push_back(hevrit_binary());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

scratch_dir::scratch_dir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() /
                     ("hevrit-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_text(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

hevrit::random_stream seeded(int seed) {
    hevrit::result<hevrit::random_stream> r = hevrit::random_stream::from_seed(seed);
    if (!r) throw std::runtime_error("seed " + std::to_string(seed) + " refused");
    return *r;
}

hevrit::result<hevrit::generated> run_generate(const hevrit::settings& s, hevrit::field_mesh& m,
                                               int threads, std::string* out) {
    hevrit::worker_pool pool(threads);
    recording_sink progress;
    hevrit::result<hevrit::generated> g = hevrit::generate(s, m, pool, progress);
    if (out) *out = progress.out;
    return g;
}

std::vector<std::string> type_words() {
    std::vector<std::string> words;
    // EXR files are read by their own tests (output_exr_test); the checkers
    // that take these words read the others.
    for (const hevrit::format_info& f : hevrit::formats)
        if (strcasecmp(f.word, "exr") != 0) words.emplace_back(f.word);
    return words;
}
