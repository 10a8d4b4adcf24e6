// Storage and reset of the two settings records.
#include "run/params.h"

#include "output/formats.h"

#include <algorithm>

// Settings gather in run_params first; fill_output_params then takes a snapshot, so later changes
// to run_params reach output_params only through another call.
run_params_record run_params;
output_params_record output_params;

void reset_params() {
    run_params = run_params_record{};
    // The old record's band arrays are freed here, so pointers taken from them go stale.
    output_params = output_params_record{};
}

// Sets only the fields below; values from an earlier run stay unless reset_params comes first.
void apply_default_params() {
    run_params.dims[0] = 2.15;
    run_params.dim_scales[0] = 1.0;
    run_params.n_dims = 1;
    run_params.power = 1.2;
    run_params.mesh_size = 128;
    run_params.file_type = type_tga;
    run_params.output_name = format_of(type_tga).default_name;
    run_params.xsize = run_params.ysize = run_params.mesh_size;
}

void fill_output_params(int adim_given) {
    const run_params_record& r = run_params;
    output_params_record& o = output_params;
    o.name = r.output_name;
    o.file_type = r.file_type;
    // Arrays of their own, so the writers see the bands as parsed; they live
    // until the process ends.
    o.dims = std::make_unique<double[]>(max_dims);
    o.dim_scales = std::make_unique<double[]>(max_dims);
    // Needs n_dims within 0 to max_dims. With one band, entries 1 to 9 keep the 0.0 that
    // make_unique gave them.
    std::copy(r.dims, r.dims + r.n_dims, o.dims.get());
    std::copy(r.dim_scales, r.dim_scales + r.n_dims, o.dim_scales.get());
    o.n_dims = r.n_dims;
    o.power = r.power;
    o.peak_x = static_cast<double>(r.peak_x);
    o.peak_y = static_cast<double>(r.peak_y);
    o.seed = r.seed;
    o.mesh_size = r.mesh_size;
    o.peak_given = r.peak_given;
    // Passed in, as run_params has no such field.
    o.adim_given = adim_given;
    o.craters_on = r.craters_on;
    o.crater_density = r.crater_density;
    o.crater_depth = r.crater_depth;
    o.crater_size = r.crater_size;
    o.limit_on = r.limit_on;
    o.limit_low = r.limit_low;
    o.limit_high = r.limit_high;
    o.edge_on = r.edge_on;
}

