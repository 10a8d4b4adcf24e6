"""The Blender add-on's operator at one mesh size, run inside Blender: the
median of several runs of Add > Mesh > Fractal terrain, and of its parts
(the field, the grid mesh, the preview material).

    blender -b --factory-startup --python bench/blender_terrain.py -- \
        build/hevrit_terrain.zip [mesh] [runs]

Set BLENDER_USER_SCRIPTS to an empty folder: the add-on is installed there.
"""

import statistics
import sys
import time

import bpy

rest = sys.argv[sys.argv.index("--") + 1 :]
zip_path = rest[0]
n = int(rest[1]) if len(rest) > 1 else 1024
runs = int(rest[2]) if len(rest) > 2 else 5

bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
bpy.ops.preferences.addon_enable(module="hevrit_terrain")
import hevrit_terrain  # noqa: E402

hevrit = hevrit_terrain.hevrit


def timed(work):
    start = time.perf_counter()
    made = work()
    return time.perf_counter() - start, made


whole, field_t, grid_t, material_t = [], [], [], []
for r in range(runs):
    t, _ = timed(lambda: bpy.ops.mesh.hevrit_fractal_terrain(mesh_size=n, seed=r + 1))
    whole.append(t)
    t, field = timed(lambda: hevrit.generate(mesh=n, seed=r + 1, dim=2.15, power=1.2))
    field_t.append(t)
    t, mesh = timed(lambda: hevrit_terrain.grid_mesh("bench", field, 2.0, 0.4))
    grid_t.append(t)
    t, material = timed(lambda: hevrit_terrain.preview_material("bench", field, 0.0))
    material_t.append(t)
    bpy.data.meshes.remove(mesh)
    bpy.data.materials.remove(material)

m = statistics.median
print(
    f"Blender operator at {n}x{n}, {runs} runs: median {m(whole):.3f} s "
    f"(field {m(field_t):.3f} s, grid mesh {m(grid_t):.3f} s, preview material {m(material_t):.3f} s)"
)
