"""Fractal terrain for Blender: Add > Mesh > Fractal terrain makes a grid
mesh whose vertex heights are a hevrit heightfield, coloured by hevrit's
shaded preview.

The field comes from the hevrit Python package: the copy packed into this
add-on with its library, or an installed one. The same seed and options give
the same heights as the hevrit program's files.
"""

import os
import tempfile

import bpy
import numpy as np
from bpy.props import BoolProperty, FloatProperty, IntProperty
from bpy_extras import object_utils

# The package packed into the add-on's zip with its library, else an
# installed one. Should neither load (a library missing on this system), the
# operator says so in the status bar instead of the add-on failing to enable.
try:
    from . import hevrit
except ImportError as packed_failure:
    try:
        import hevrit
    except ImportError:
        hevrit = None
        import_failure = str(packed_failure)

bl_info = {
    "name": "hevrit fractal terrain",
    "author": "hevrit developers",
    "version": (1, 2, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Fractal terrain",
    "description": "A terrain mesh from a seed, by spectral synthesis",
    "category": "Add Mesh",
}


def as_typed(value):
    """The number a panel field shows, as the command line would read it.
    Blender keeps its float properties in single precision, so 2.3 typed in
    comes back as 2.2999999523; the shortest decimal that gives the same
    single-precision number is what was typed, and makes the terrain of
    -dim 2.3."""
    return float(str(np.float32(value)))


def grid_mesh(name, field, size, height):
    """A mesh of field.shape vertices spanning size x size, line 0 of the
    field along +Y (the top of the picture to the north), position 0 at -X,
    heights field * height; quads wound so their normals face +Z, and UVs
    that lay the field's pictures over it the way they are drawn."""
    n = field.shape[0]
    steps = np.linspace(-0.5 * size, 0.5 * size, n, dtype=np.float32) if n > 1 else np.zeros(1, np.float32)
    co = np.empty((n, n, 3), dtype=np.float32)
    co[:, :, 0] = steps[np.newaxis, :]
    co[:, :, 1] = steps[::-1, np.newaxis]
    # The multiplication in float32, the vertices' own precision.
    co[:, :, 2] = field * np.float32(height)

    index = np.arange(n * n, dtype=np.int32).reshape(n, n)
    quads = np.empty((n - 1, n - 1, 4), dtype=np.int32)
    quads[:, :, 0] = index[:-1, :-1]  # top left
    quads[:, :, 1] = index[1:, :-1]  # bottom left
    quads[:, :, 2] = index[1:, 1:]  # bottom right
    quads[:, :, 3] = index[:-1, 1:]  # top right
    faces = (n - 1) * (n - 1)

    mesh = bpy.data.meshes.new(name)
    mesh.vertices.add(n * n)
    mesh.vertices.foreach_set("co", co.ravel())
    mesh.loops.add(4 * faces)
    mesh.loops.foreach_set("vertex_index", quads.ravel())
    mesh.polygons.add(faces)
    mesh.polygons.foreach_set("loop_start", np.arange(0, 4 * faces, 4, dtype=np.int32))
    mesh.polygons.foreach_set("loop_total", np.full(faces, 4, dtype=np.int32))
    mesh.polygons.foreach_set("use_smooth", np.ones(faces, dtype=bool))

    if n > 1:
        u = np.linspace(0.0, 1.0, n, dtype=np.float32)
        uv_of_vertex = np.empty((n, n, 2), dtype=np.float32)
        uv_of_vertex[:, :, 0] = u[np.newaxis, :]
        uv_of_vertex[:, :, 1] = u[::-1, np.newaxis]
        uv = mesh.uv_layers.new(name="hevrit")
        uv.data.foreach_set("uv", uv_of_vertex.reshape(-1, 2)[quads.ravel()].ravel())
    mesh.update(calc_edges=True)
    return mesh


def preview_material(name, field, water):
    """A material coloured by hevrit's shaded preview of the field, packed
    into the .blend file."""
    folder = tempfile.mkdtemp(prefix="hevrit-")
    path = os.path.join(folder, name + ".png")
    try:
        hevrit.write_pictures(field, preview=path, water=water)
        image = bpy.data.images.load(path)
        image.name = name + " preview"
        image.pack()
    finally:
        if os.path.exists(path):
            os.remove(path)
        os.rmdir(folder)
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    nodes = material.node_tree.nodes
    texture = nodes.new("ShaderNodeTexImage")
    texture.image = image
    texture.location = (-300, 300)
    shader = nodes.get("Principled BSDF")
    material.node_tree.links.new(texture.outputs["Color"], shader.inputs["Base Color"])
    return material


class HEVRIT_OT_fractal_terrain(bpy.types.Operator, object_utils.AddObjectHelper):
    """Add a fractal terrain mesh made by hevrit from a seed"""

    bl_idname = "mesh.hevrit_fractal_terrain"
    bl_label = "Fractal terrain"
    bl_options = {"REGISTER", "UNDO"}

    mesh_size: IntProperty(
        name="Mesh size", description="Samples along each side", default=256, min=2, soft_max=2048
    )
    seed: IntProperty(name="Seed", description="The same seed gives the same terrain", default=7)
    dimension: FloatProperty(
        name="Dimension", description="Fractal dimension; higher is rougher", default=2.15,
        soft_min=1.5, soft_max=3.0,
    )
    power: FloatProperty(
        name="Power", description="Above 1 flattens valleys and sharpens peaks", default=1.2,
        soft_min=0.2, soft_max=4.0,
    )
    erode: BoolProperty(name="Erosion", description="Carve river valleys", default=False)
    erode_amount: FloatProperty(
        name="Erosion amount", description="Depth of the river valleys", default=1.0,
        soft_min=0.0, soft_max=4.0,
    )
    craters: BoolProperty(name="Craters", description="Stamp impact craters", default=False)
    crater_density: FloatProperty(
        name="Crater density", description="Scales the number of craters", default=1.0,
        soft_min=0.1, soft_max=10.0,
    )
    size: FloatProperty(
        name="Size", description="Width of the terrain", default=2.0, min=0.0, subtype="DISTANCE"
    )
    vertical_scale: FloatProperty(
        name="Vertical scale", description="Height from the lowest to the highest point",
        default=0.4, subtype="DISTANCE",
    )
    water: FloatProperty(
        name="Water level", description="Heights below it show as water in the colour (0: none)",
        default=0.0, min=0.0, max=0.99,
    )
    preview: BoolProperty(name="Preview colour", description="Colour it by the shaded preview",
                          default=True)

    def settings(self):
        """The keywords of hevrit.generate the panel stands for."""
        return dict(
            mesh=self.mesh_size,
            seed=self.seed,
            dim=as_typed(self.dimension),
            power=as_typed(self.power),
            erode=(as_typed(self.erode_amount),) if self.erode else False,
            craters=(as_typed(self.crater_density),) if self.craters else False,
        )

    def execute(self, context):
        if hevrit is None:
            self.report({"ERROR"}, f"Fractal terrain: hevrit cannot be loaded: {import_failure}")
            return {"CANCELLED"}
        # Every failure goes to the status bar: a setting the library
        # refuses with the program's message, or a file it cannot write.
        try:
            field = hevrit.generate(**self.settings())
            name = f"Terrain {field.seed}"
            mesh = grid_mesh(name, field, self.size, self.vertical_scale)
            if self.preview:
                mesh.materials.append(preview_material(name, field, self.water))
        except (hevrit.Error, OSError, RuntimeError, MemoryError) as e:
            self.report({"ERROR"}, f"Fractal terrain: {str(e).strip()}")
            return {"CANCELLED"}
        object_utils.object_data_add(context, mesh, operator=self)
        return {"FINISHED"}


def menu_entry(self, context):
    self.layout.operator(HEVRIT_OT_fractal_terrain.bl_idname, text="Fractal terrain", icon="RNDCURVE")


def register():
    bpy.utils.register_class(HEVRIT_OT_fractal_terrain)
    bpy.types.VIEW3D_MT_mesh_add.append(menu_entry)


def unregister():
    bpy.types.VIEW3D_MT_mesh_add.remove(menu_entry)
    bpy.utils.unregister_class(HEVRIT_OT_fractal_terrain)
