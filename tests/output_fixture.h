// A small asymmetric field and the settings that save it, shared by the
// writer tests, plus the expected picture of a saved file: line i, position
// j shows the mesh sample at x = (j + shift_x) mod N, y = (i + shift_y) mod N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/settings.h"
#include "output/save.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"
#include "test_support.h"

using namespace hevrit;

// The peak of the fixture: a unique 1.0 at this position (when N allows).
inline constexpr int fixture_peak_x = 5;
inline constexpr int fixture_peak_y = 2;

// Values in [0, 1) that differ along both axes, with 0.0 at (0, 0), 0.5 at
// (1, 0), a value just below a 16-bit step at (0, 1) and the unique maximum
// 1.0 at the peak.
inline float fixture_value(int n, int x, int y) {
    if (x == fixture_peak_x % n && y == fixture_peak_y % n && n > 1) return 1.0f;
    if (x == 0 && y == 0) return 0.0f;
    if (x == 1 && y == 0) return 0.5f;
    if (x == 0 && y == 1) return 0.9999f;
    const int v = (x * 37 + y * 11 + x * y) % 1000;
    return static_cast<float>(v) / 1001.0f;
}

inline field_mesh fixture_mesh(int n) {
    field_mesh m;
    m.allocate(n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) m.height(m.at(x, y)) = fixture_value(n, x, y);
    return m;
}

inline int wrap_index(int v, int n) {
    return ((v % n) + n) % n;
}

// The settings of a save and what the generation found (seed and shifts).
struct output_case {
    settings s;
    generated g;
};

// The value a file must show at line i, position j.
inline float expected_value(const field_mesh& m, int n, int i, int j, const output_case& c) {
    return m.height(m.at(wrap_index(j + c.g.shift_x, n), wrap_index(i + c.g.shift_y, n)));
}

// Settings for saving an n x n field of the given type to path; seed 42.
inline output_case set_output(int n, file_format type, const std::filesystem::path& path) {
    output_case c;
    c.s.mesh_size = n;
    c.s.format = type;
    c.s.name = path.string();
    c.s.seed = 42;
    c.g.seed = 42;
    return c;
}

// Puts the peak of the fixture at fraction (fx, fy) as the generation
// sequence would.
inline void set_peak(output_case& c, int n, float fx, float fy) {
    c.s.peak = peak_place{fx, fy};
    c.g.shift_x = fixture_peak_x % n - static_cast<int>(n * static_cast<double>(fx));
    c.g.shift_y = fixture_peak_y % n - static_cast<int>(n * static_cast<double>(fy));
}

// Saves m as c says; the progress text is kept in progress when given; the
// lines are encoded on pool when given.
inline status save(const field_mesh& m, const output_case& c, recording_sink* progress = nullptr,
                   worker_pool* pool = nullptr) {
    recording_sink local;
    return save_field(m, c.s, c.g, progress ? *progress : local, nullptr, pool);
}

inline std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}
