// The process-wide settings of one run: run_params, which every stage reads,
// and output_params, the snapshot the file writers receive. The command line
// fills both; the generation sequence writes only the seed and the two shifts.
#pragma once

#include <memory>
#include <string>

inline constexpr int max_dims = 10;

// Output format codes, as selected by -type.
enum file_type_code : int {
    type_pgm = 0,  // 16-bit text PGM, "P2"
    type_tga = 1,  // 24-bit TGA, the default
    type_png = 2,  // 16-bit grey PNG
    type_pg8 = 3,  // 8-bit binary PGM, "P5"
    type_oct = 4,  // Octave text matrix
    type_mat = 5,  // MAT-file Level 4 matrix
    type_r16 = 6,  // raw 16-bit little-endian heights, no header
    type_tif = 7,  // single-channel 32-bit float TIFF
};

struct run_params_record {
    // Mesh.
    int mesh_size = 0;  // N; 128 is put in place after parsing when -mesh is absent
    int xsize = 0;
    int ysize = 0;

    // Spectrum bands.
    double dims[max_dims] = {};
    double dim_scales[max_dims] = {};
    int n_dims = 1;

    // Shaping.
    double power = 0.0;
    int limit_on = 0;
    double limit_low = 0.0;
    double limit_high = 1.0;

    // Random seed.
    int seed = 0;
    int seed_given = 0;

    // Craters.
    int craters_on = 0;
    double crater_density = 1.0;
    double crater_depth = 1.0;
    double crater_size = 1.0;
    int wrap = 1;

    // Peak placement.
    int peak_given = 0;
    float peak_x = 0.0f;
    float peak_y = 0.0f;
    int shift_x = 0;
    int shift_y = 0;

    // Spectral filters.
    int bp_on = 0, br_on = 0, lp_on = 0, hp_on = 0;
    double bp_freq = 0.0, bp_q = 0.0;
    double br_freq = 0.0, br_q = 0.0;
    double lp_freq = 0.0, lp_order = 0.0;
    double hp_freq = 0.0, hp_order = 0.0;

    // Output. Names have no length limit.
    int file_type = 0;
    std::string output_name;
    std::string input_name;
    // -edge: the file gains line N and position N, repeating line 0 and
    // position 0, so tiles placed side by side share their border samples.
    int edge_on = 0;

    // Worker threads for the stages that can be shared out; 0 means one per
    // available core. The output bytes do not depend on it.
    int threads = 0;

    // -erode: river erosion of the shaped field, before craters.
    int erode_on = 0;
    double erode_amount = 1.0;  // scales the incision
    double erode_talus = 40.0;  // steepest slope kept, height range per field width

    // -from: the heightfield read from this file replaces the synthesis.
    std::string from_name;
};

struct output_params_record {
    std::string name;
    int file_type = 0;
    std::unique_ptr<double[]> dims;        // a copy of its own, room for max_dims
    std::unique_ptr<double[]> dim_scales;  // likewise
    int n_dims = 0;
    double power = 0.0;
    double peak_x = 0.0;
    double peak_y = 0.0;
    int seed = 0;
    int mesh_size = 0;
    int peak_given = 0;
    int adim_given = 0;
    int craters_on = 0;
    double crater_density = 0.0;
    double crater_depth = 0.0;
    double crater_size = 0.0;
    int limit_on = 0;
    double limit_low = 0.0;
    double limit_high = 0.0;
    int edge_on = 0;
};

// The side of the written picture: N, or N + 1 with -edge. Unsigned 32 bits
// hold it for every N the command line accepts.
inline unsigned output_side(const output_params_record& params) {
    return static_cast<unsigned>(params.mesh_size) + (params.edge_on ? 1u : 0u);
}

extern run_params_record run_params;
extern output_params_record output_params;

// Puts both records back to their initial values (the state before parsing).
// The program never needs it; tests that run several configurations do.
void reset_params();

// Fills run_params as the command line does when it gives no options: the
// defaults put in place after parsing. Used by tests and benchmarks that
// drive the stages directly.
void apply_default_params();

// Copies run_params into output_params, as the end of parsing does.
void fill_output_params(int adim_given);

