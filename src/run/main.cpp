// hevrit: fractal terrain heightfields by spectral synthesis.
#include "output/save.h"
#include "run/cli.h"
#include "run/generate.h"
#include "run/params.h"

int main(int argc, char** argv) {
    parse_command_line(argc, argv);
    complex_mesh mesh;
    generate_field(mesh, run_params.mesh_size);
    save_field(mesh, run_params.mesh_size);
    mesh.release();
    return 0;
}
