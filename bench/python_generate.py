#!/usr/bin/env python3
"""hevrit.generate against the library call from C++ (generate_bench), at
one mesh size on one thread per core: rounds alternate a C++ call and a
Python call, so a loaded machine slows both alike; medians and their ratio
are printed.

    python3 bench/python_generate.py --bench build-bench/bench/generate_bench [--mesh 4096] [--rounds 7]

The hevrit package must be importable (installed, or PYTHONPATH=python with
HEVRIT_LIBRARY naming build-bench/libhevrit.so.1).
"""

import argparse
import statistics
import subprocess
import time

import hevrit

parser = argparse.ArgumentParser()
parser.add_argument("--bench", required=True, help="the generate_bench program")
parser.add_argument("--mesh", type=int, default=4096)
parser.add_argument("--rounds", type=int, default=7)
args = parser.parse_args()

cxx, python = [], []
for r in range(args.rounds):
    seed = 1 + r
    out = subprocess.run([args.bench, str(args.mesh), str(seed), "1"], check=True,
                         capture_output=True, text=True).stdout
    cxx.append(float(out.split()[0]))
    start = time.perf_counter()
    field = hevrit.generate(mesh=args.mesh, seed=seed)
    python.append(time.perf_counter() - start)
    del field

c, p = statistics.median(cxx), statistics.median(python)
print(f"mesh {args.mesh}, {args.rounds} rounds: C++ generate_field median {c:.3f} s, "
      f"hevrit.generate median {p:.3f} s, ratio {p / c:.3f}")
