#!/usr/bin/python3
"""A hillshade of a real elevation model beside eroded hevrit fields.

    docs/realism_hillshade.py HEVRIT OUT.png

Left: a 256 x 256 window of the Cumberland Mountains grid Debian ships with
matplotlib's sample data (3 arc-second cells, columns resampled linearly by
cos(latitude) to square cells). Middle and right: hevrit -mesh 256 -seed 7
before and after -erode. Each panel is rescaled to its own relief and lit
from the north-west at the same vertical exaggeration per relief, so the
textures compare, not the absolute heights.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

DEM = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"
LATITUDE = 36.3
SIDE = 256


def real_window():
    z = np.load(DEM)["elevation"].astype(np.float64)
    cols = z.shape[1]
    xs = np.linspace(0, cols - 1, int(round(cols * np.cos(np.radians(LATITUDE)))))
    square = np.array([np.interp(xs, np.arange(cols), row) for row in z])
    r0 = (square.shape[0] - SIDE) // 2
    c0 = (square.shape[1] - SIDE) // 2
    return square[r0:r0 + SIDE, c0:c0 + SIDE]


def hevrit_field(hevrit, options):
    with tempfile.TemporaryDirectory() as work:
        name = os.path.join(work, "f.r16")
        subprocess.run([hevrit, "-mesh", str(SIDE), "-seed", "7", *options, "-type", "r16",
                        "-name", name], check=True, capture_output=True)
        return np.fromfile(name, dtype="<u2").reshape(SIDE, SIDE).astype(np.float64)


def hillshade(z):
    z = (z - z.min()) / (z.max() - z.min())
    # Relief of a tenth of the width: steep enough to read the texture.
    gy, gx = np.gradient(z * SIDE / 10.0)
    light = np.array([-1.0, -1.0, 1.0]) / np.sqrt(3.0)
    shade = (-gx * light[0] - gy * light[1] + light[2]) / np.sqrt(gx * gx + gy * gy + 1.0)
    return (np.clip(shade, 0.0, 1.0) * 255.0).astype(np.uint8)


def main():
    hevrit, out = sys.argv[1], sys.argv[2]
    panels = [hillshade(real_window()), hillshade(hevrit_field(hevrit, [])),
              hillshade(hevrit_field(hevrit, ["-erode"]))]
    gap = np.full((SIDE, 8), 255, np.uint8)
    Image.fromarray(np.hstack([panels[0], gap, panels[1], gap, panels[2]])).save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
