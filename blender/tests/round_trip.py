"""The add-on in the real Blender: installed from its zip, its operator run
from Add > Mesh, the mesh checked against the library's field.

    blender -b --factory-startup --python-exit-code 1 \
        --python blender/tests/round_trip.py -- hevrit_terrain.zip

Run with BLENDER_USER_SCRIPTS (and BLENDER_USER_CONFIG) pointing at an
empty folder, so that the installation does not touch the user's own.
"""

import sys

import addon_utils
import bpy
import numpy as np

zip_path = sys.argv[sys.argv.index("--") + 1]
bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
bpy.ops.preferences.addon_enable(module="hevrit_terrain")
assert addon_utils.check("hevrit_terrain")[1], "the add-on is not enabled"

import hevrit_terrain  # noqa: E402  (importable once installed)

hevrit = hevrit_terrain.hevrit
assert "hevrit_terrain" in hevrit.__file__, "the add-on uses the package packed in it"

menu = bpy.types.VIEW3D_MT_mesh_add
assert hevrit_terrain.menu_entry in getattr(menu.draw, "_draw_funcs", []), "no Add > Mesh entry"

objects_before = set(bpy.data.objects)
n = 96
result = bpy.ops.mesh.hevrit_fractal_terrain(
    mesh_size=n, seed=11, dimension=2.3, power=1.5, erode=True, erode_amount=0.8, craters=True,
    crater_density=2.0, size=4.0, vertical_scale=0.75, water=0.2,
)
assert result == {"FINISHED"}, result
made = set(bpy.data.objects) - objects_before
assert len(made) == 1, made
terrain = made.pop()
mesh = terrain.data
assert len(mesh.vertices) == n * n and len(mesh.polygons) == (n - 1) ** 2
assert len(mesh.edges) == 2 * n * (n - 1)

field = hevrit.generate(
    mesh=n, seed=11, dim=2.3, power=1.5, erode=(0.8,), craters=(2.0,)
)
co = np.empty(3 * n * n, dtype=np.float32)
mesh.vertices.foreach_get("co", co)
co = co.reshape(n, n, 3)
assert np.array_equal(co[:, :, 2], field * np.float32(0.75)), "heights differ from the field"
# Line 0 of the field (the top of its pictures) lies to the north (+Y),
# position 0 to the west (-X), over a terrain 4 wide.
assert np.array_equal(co[0, 0, :2], [-2.0, 2.0]) and np.array_equal(co[-1, -1, :2], [2.0, -2.0])
# A heightfield has no overhangs: every face of the right winding faces up.
normals = np.empty(3 * len(mesh.polygons), dtype=np.float32)
mesh.polygons.foreach_get("normal", normals)
assert (normals[2::3] > 0).all(), "faces point down"

material = mesh.materials[0]
image = next(node.image for node in material.node_tree.nodes if node.type == "TEX_IMAGE")
assert image.packed_file is not None and tuple(image.size) == (n, n)

# A setting the library refuses reaches the status bar as the program's
# message, and no object is made; called from Python, Blender turns the
# report into a RuntimeError.
objects_before = set(bpy.data.objects)
try:
    bpy.ops.mesh.hevrit_fractal_terrain(mesh_size=32, power=-1.0)
    raise AssertionError("a negative power was accepted")
except RuntimeError as e:
    text = str(e)
assert "Fractal terrain: power factor must be greater than 0" in text, text
assert "Traceback" not in text, text
assert set(bpy.data.objects) == objects_before

print("Blender round trip: the add-on's terrain is the library's field")
