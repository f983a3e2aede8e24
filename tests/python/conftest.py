"""What the module's tests share: the built programs, PGM and PPM files, and
generated scenes.

CTest runs these with PYTHONPATH at the built package and EP_BUILD_DIR at the
build folder; run by hand (/usr/bin/python3 -m pytest tests/python) they use
build/ of the source tree.
"""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("EP_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BUILD = pathlib.Path(os.environ.get("EP_BUILD_DIR", SOURCE / "build"))
# Under the sanitizers memory is held back on purpose (ASan's quarantine) and
# address-space limits break the runtime: the tests that measure memory skip.
SANITIZED = os.environ.get("EP_SANITIZERS") == "1"

if str(BUILD / "python") not in sys.path:
    sys.path.insert(0, str(BUILD / "python"))


def program(name):
    """The path of a built program (tools/ for the scene generators); skips
    the test when the build has no such program."""
    folder = "tools" if name.startswith("make_") else f"programs/{name}"
    path = BUILD / folder / name
    if not path.exists():
        pytest.skip(f"{name} is not built")
    return path


def run(path, *args, stdin=None, cwd=None):
    """Runs a program to success and returns its standard output."""
    done = subprocess.run([str(path), *map(str, args)], input=stdin, cwd=cwd,
                          capture_output=True, check=False)
    assert done.returncode == 0, f"{path.name} {args}: {done.stderr.decode(errors='replace')}"
    return done.stdout


def pnm_bytes(image):
    """A raw PGM (2-D) or PPM (rows x cols x 3) of a uint8 array."""
    magic = b"P5" if image.ndim == 2 else b"P6"
    rows, cols = image.shape[:2]
    return magic + f"\n{cols} {rows}\n255\n".encode() + np.ascontiguousarray(image).tobytes()


def write_pnm(path, image):
    path.write_bytes(pnm_bytes(image))
    return path


def parse_pnm(data):
    """The raster of raw PGM or PPM bytes with maxval 255: a rows x cols (x 3)
    uint8 array."""
    assert data[:2] in (b"P5", b"P6")
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    cols, rows, maxval = fields
    assert maxval == 255
    channels = 1 if data[:2] == b"P5" else 3
    raster = np.frombuffer(data, np.uint8, rows * cols * channels, at + 1)
    return raster.reshape((rows, cols) if channels == 1 else (rows, cols, 3))


def read_pnm(path):
    return parse_pnm(pathlib.Path(path).read_bytes())


@pytest.fixture(scope="session")
def sample():
    return read_pnm(SOURCE / "samples" / "ellipses.pgm")


@pytest.fixture(scope="session")
def scenes(tmp_path_factory):
    """Generated scenes with exact geometry: a few sets of make_scenes, seed
    1, as {file name: path}."""
    folder = tmp_path_factory.mktemp("scenes")
    for scene_set in ("clear", "noisy", "outline", "colour"):
        run(program("make_scenes"), scene_set, folder, 1)
    return {p.name: p for p in folder.iterdir() if p.suffix in (".pgm", ".ppm")}


@pytest.fixture(scope="session")
def odd_image(tmp_path_factory):
    """A generated 97 x 131 image of ellipses with noise 20."""
    path = tmp_path_factory.mktemp("odd") / "odd.pgm"
    run(program("make_ellipses"), "image", 97, 131, path, 20)
    return read_pnm(path)


def tiff_bytes(pages, bits=8):
    """A baseline TIFF (little-endian, uncompressed, one strip a page) of
    the grey uint8 or uint16 arrays in pages, one page each."""
    import struct
    out = bytearray(b"II*\0\0\0\0\0")
    link = 4  # where the offset of the next directory goes
    for page in pages:
        rows, cols = page.shape
        data_at = len(out)
        out += np.ascontiguousarray(page, "<u1" if bits == 8 else "<u2").tobytes()
        if len(out) % 2:
            out += b"\0"
        struct.pack_into("<I", out, link, len(out))
        entries = [(256, 4, cols), (257, 4, rows), (258, 3, bits), (259, 3, 1), (262, 3, 1),
                   (273, 4, data_at), (277, 3, 1), (278, 4, rows),
                   (279, 4, rows * cols * bits // 8)]
        out += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            out += struct.pack("<HHI", tag, kind, 1)
            out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        link = len(out)
        out += b"\0\0\0\0"
    return bytes(out)
