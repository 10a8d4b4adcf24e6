"""The pictures the library writes, read back into arrays: the 8-bit RGB
PNGs of the preview and the normal map, whose lines the library filters
with PNG's Sub filter (or none), so numpy undoes the filter line by line."""

from __future__ import annotations

import struct
import zlib

import numpy as np


def read_rgb_png(path: str) -> np.ndarray:
    """The height x width x 3 uint8 pixels of an 8-bit RGB, non-interlaced
    PNG whose lines use filter type None or Sub."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, header, idat = 8, None, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None or header[2:5] != (8, 2, 0) or header[6] != 0:
        raise ValueError(f"{path}: not an 8-bit RGB PNG without interlace")
    width, height = header[0], header[1]
    lines = np.frombuffer(zlib.decompress(b"".join(idat)), dtype=np.uint8)
    lines = lines.reshape(height, 1 + 3 * width)
    filters = lines[:, 0]
    if not np.isin(filters, (0, 1)).all():
        raise ValueError(f"{path}: a line filter other than None and Sub")
    pixels = lines[:, 1:].reshape(height, width, 3).copy()
    sub = filters == 1
    # Sub adds the pixel to the left, modulo 256: a running sum along the line.
    pixels[sub] = np.cumsum(pixels[sub], axis=1, dtype=np.uint8)
    return pixels
