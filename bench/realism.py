#!/usr/bin/python3
"""Eroded terrain measured beside a real elevation model.

Every field, real or made, goes through the same measurements: hevrit's
terrain report (-stats) on the field as a 32-bit float TIFF. The real model
is the Cumberland Mountains (Tennessee) grid Debian ships with matplotlib's
sample data: 3 arc-second cells, so its columns are resampled linearly by
cos(latitude) to square cells (cubic resampling would make pits), then cut
into square windows; it drains through its border (-wrapoff).

    bench/realism.py [--hevrit build/hevrit] [--sizes 512 1024]
                     [--seeds 1 2 3] [--run=-erode --run="-wrapoff -erode"]

Prints, per statistic, the range over the real windows and, for each run
and size, the mean over the seeds (the spread in brackets).
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import tifffile

DEM = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"
LATITUDE = 36.3  # degrees north, the middle of the grid

NAMES = [
    ("drainage exponent beta", "beta"),
    ("Hack's exponent h", "Hack h"),
    ("concavity theta", "theta"),
    ("hypsometric integral", "HI"),
    ("median slope x N / relief", "slope x N"),
    ("flat share (%)", "flat %"),
    ("curvature skewness", "curv. skew"),
    ("coarse spectral slope", "coarse gamma"),
    ("hillslope length (samples)", "hillslope L"),
    ("closed depressions (%)", "closed %"),
    ("slope pile-up (%)", "pile-up %"),
    ("border step ratio", "border ratio"),
    ("diagonal channel steps (%)", "diagonal %"),
]


def report(hevrit, args):
    """The -stats numbers of one run, by name."""
    out = subprocess.run([hevrit, *args, "-stats"], check=True, capture_output=True,
                         text=True).stdout
    values = {}
    for line in out.splitlines():
        for long_name, short in NAMES:
            if line.strip().startswith(long_name):
                rest = line.strip()[len(long_name):].split("[")[0].strip()
                values[short] = float("nan") if rest == "-" else float(rest)
    return values


def real_windows(side):
    d = np.load(DEM)
    z = d["elevation"].astype(np.float64)
    rows, cols = z.shape
    # Cells are 3" tall and 3" cos(lat) wide: fewer, square columns.
    new_cols = int(round(cols * np.cos(np.radians(LATITUDE))))
    xs = np.linspace(0, cols - 1, new_cols)
    square = np.array([np.interp(xs, np.arange(cols), row) for row in z])
    rows, cols = square.shape
    side = min(side, rows, cols)
    corners = {(0, 0), (0, cols - side), (rows - side, 0), (rows - side, cols - side),
               ((rows - side) // 2, (cols - side) // 2)}
    return [square[r:r + side, c:c + side] for r, c in sorted(corners)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--hevrit", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                     "hevrit"))
    ap.add_argument("--sizes", type=int, nargs="+", default=[512, 1024])
    ap.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3])
    ap.add_argument("--run", action="append", help="hevrit options of one column")
    ap.add_argument("--window", type=int, default=256, help="side of the real windows")
    a = ap.parse_args()
    runs = a.run or ["-erode", "-wrapoff -erode"]

    with tempfile.TemporaryDirectory() as work:
        real = []
        for i, w in enumerate(real_windows(a.window)):
            name = os.path.join(work, f"real{i}.tif")
            tifffile.imwrite(name, w.astype(np.float32))
            real.append(report(a.hevrit, ["-from", name, "-wrapoff", "-type", "tif", "-name",
                                          os.path.join(work, "out.tif")]))
        columns = [("real", real)]
        for run in runs:
            for n in a.sizes:
                got = [report(a.hevrit, ["-mesh", str(n), "-seed", str(s), *run.split(),
                                         "-type", "tif", "-name", os.path.join(work, "out.tif")])
                       for s in a.seeds]
                columns.append((f"{run} {n}", got))

    head = f"{'statistic':<14}" + "".join(f"{c:>22}" for c, _ in columns)
    print(f"real: {len(real)} windows of {a.window}; hevrit: seeds {a.seeds}")
    print(head)
    for _, short in NAMES:
        cells = []
        for c, vals in columns:
            v = np.array([x.get(short, np.nan) for x in vals])
            if c == "real":
                cells.append(f"{np.nanmin(v):.2f}..{np.nanmax(v):.2f}")
            else:
                cells.append(f"{np.nanmean(v):.2f} ({np.nanmin(v):.2f}..{np.nanmax(v):.2f})")
        print(f"{short:<14}" + "".join(f"{s:>22}" for s in cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
