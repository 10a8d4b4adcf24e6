"""Renders the picture of the README's "Use it in Blender": a terrain made
by the add-on's operator, lit by a low sun, rendered by Cycles on the CPU
(no display needed).

    bash docs/blender_terrain.sh build/hevrit_terrain.zip docs/blender-terrain.png
"""

import math
import sys

import bpy

zip_path, out_path = sys.argv[sys.argv.index("--") + 1 :][:2]
bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
bpy.ops.preferences.addon_enable(module="hevrit_terrain")

scene = bpy.context.scene
for thing in list(bpy.data.objects):
    bpy.data.objects.remove(thing)

bpy.ops.mesh.hevrit_fractal_terrain(
    mesh_size=512, seed=42, dimension=2.1, power=1.8, erode=True, erode_amount=1.0,
    craters=True, crater_density=0.5, size=4.0, vertical_scale=0.45, water=0.1,
)

bpy.ops.object.camera_add(location=(5.2, -5.2, 3.4))
camera = bpy.context.active_object
camera.rotation_euler = (math.radians(62), 0.0, math.radians(45))
scene.camera = camera

bpy.ops.object.light_add(type="SUN", rotation=(math.radians(55), 0.0, math.radians(-135)))
bpy.context.active_object.data.energy = 4.0
world = bpy.data.worlds.new("sky") if scene.world is None else scene.world
scene.world = world
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.55, 0.65, 0.8, 1.0)
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.6

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 48
# Debian's Blender has no denoiser.
scene.cycles.use_denoising = False
scene.render.resolution_x = 960
scene.render.resolution_y = 540
scene.render.filepath = out_path
scene.render.image_settings.file_format = "PNG"
bpy.ops.render.render(write_still=True)
print("rendered", out_path)
