// A small asymmetric field and the settings that save it, shared by the
// writer tests, plus the expected picture of a saved file: line i, position
// j shows the mesh sample at x = (j + shift_x) mod N, y = (i + shift_y) mod N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run/params.h"
#include "synthesis/mesh.h"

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

inline complex_mesh fixture_mesh(int n) {
    complex_mesh m;
    m.allocate(n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) m.re(m.at(x, y)) = fixture_value(n, x, y);
    return m;
}

inline int wrap_index(int v, int n) {
    return ((v % n) + n) % n;
}

// The value a file must show at line i, position j.
inline float expected_value(const complex_mesh& m, int n, int i, int j) {
    int sx = 0;
    int sy = 0;
    if (run_params.peak_given) {
        sx = run_params.shift_x;
        sy = run_params.shift_y;
    }
    return m.re(m.at(wrap_index(j + sx, n), wrap_index(i + sy, n)));
}

// Settings for saving an n x n field of the given type to path; seed 42.
inline void set_output(int n, int type, const std::filesystem::path& path) {
    reset_params();
    apply_default_params();
    run_params.mesh_size = run_params.xsize = run_params.ysize = n;
    run_params.file_type = type;
    run_params.output_name = path.string();
    run_params.seed = 42;
    fill_output_params(0);
}

// Puts the peak of the fixture at fraction (fx, fy) as the generation
// sequence would.
inline void set_peak(int n, float fx, float fy) {
    run_params.peak_given = output_params.peak_given = 1;
    run_params.peak_x = fx;
    run_params.peak_y = fy;
    output_params.peak_x = static_cast<double>(fx);
    output_params.peak_y = static_cast<double>(fy);
    run_params.shift_x = fixture_peak_x % n - static_cast<int>(n * static_cast<double>(fx));
    run_params.shift_y = fixture_peak_y % n - static_cast<int>(n * static_cast<double>(fy));
}

inline std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}
