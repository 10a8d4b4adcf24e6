// hevrit: fractal terrain heightfields by spectral synthesis.
#include <malloc.h>

#include <new>

#include "output/save.h"
#include "run/cli.h"
#include "run/fatal.h"
#include "run/generate.h"
#include "run/params.h"

int main(int argc, char** argv) {
    // The transform's worker threads allocate and free buffers of a few
    // hundred KiB; a fixed mmap threshold hands them back at once instead of
    // letting every thread's arena keep them beside the mesh.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    std::set_new_handler(out_of_memory);
    parse_command_line(argc, argv);
    complex_mesh mesh;
    generate_field(mesh, run_params.mesh_size);
    save_field(mesh, run_params.mesh_size);
    mesh.release();
    return 0;
}
