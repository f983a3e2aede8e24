"""Calls from several threads at once give the results of one at a time; many
calls leave no memory behind; memory that cannot be had is a MemoryError."""

import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import ellipse_pairs as ep
from conftest import BUILD, SANITIZED, read_pnm


def everything(image):
    """Every function's result on one image, as bytes to compare."""
    grey = image if image.ndim == 2 else image[..., 1]
    edges = ep.canny(grey, sigma=1.2, high=80, low=20)
    votes = [ep.vote_centers(edges.strength, edges.orientation, box_width=30, box_height=30),
             ep.vote_area_orient(edges.strength, edges.orientation, na=30, no=30),
             ep.vote_center_area(edges.strength, edges.orientation, ny=20, nx=20, na=10)]
    return ([ep.find_ellipses(image).tobytes()] + [e.tobytes() for e in edges]
            + [v.grid.tobytes() + v.peaks.tobytes() for v in votes])


def test_threads_give_the_serial_results(sample, scenes):
    names = ["clear_00.pgm", "clear_07.pgm", "noisy_02.pgm", "outline_04.pgm", "colour_01.ppm"]
    images = [sample, sample[::-1, 10:200]] + [read_pnm(scenes[n]) for n in names]
    serial = [everything(image) for image in images]
    with ThreadPoolExecutor(max_workers=4) as pool:
        # Each image three times, so that equal inputs also run side by side.
        threaded = list(pool.map(everything, images * 3))
    assert threaded == serial * 3


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.mark.skipif(SANITIZED, reason="the sanitizers hold freed memory back")
def test_no_memory_left_behind(sample):
    small = np.ascontiguousarray(sample[::4, ::4])  # 64 x 64, through the gather path as well
    strided = sample[::4, ::4]
    edges = ep.canny(small)

    def calls():
        ep.canny(strided)
        ep.vote_centers(edges.strength, edges.orientation, ny=40, nx=40)
        ep.vote_area_orient(edges.strength, edges.orientation, centers=[[0.5, 0.5]],
                            center_distance=0.2, na=40, no=40)
        ep.find_ellipses(np.stack([small] * 3, axis=-1)[::-1])
        for bad in ({"sigma": -1.0}, {"min_score": 2.0}):
            with pytest.raises(ValueError):
                ep.find_ellipses(small, **bad)
        with pytest.raises(TypeError):
            ep.canny(small.astype(np.float32))

    for _ in range(200):
        calls()
    before = resident_bytes()
    for _ in range(2000):
        calls()
    # A leak of one 64 x 64 image per call would be 8 MB here, of a 40 x 40
    # grid 12 MB.
    assert resident_bytes() - before < 4 * 2**20


@pytest.mark.skipif(SANITIZED, reason="the sanitizers need more address space than the limit")
def test_memory_that_cannot_be_had():
    # A child with its address space capped at 1 GiB asks for a 1.6 GB grid.
    script = textwrap.dedent("""
        import resource, sys
        import numpy as np
        sys.path.insert(0, sys.argv[1])
        import ellipse_pairs as ep
        resource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))
        image = np.zeros((16, 16), np.uint8)
        try:
            ep.vote_centers(image, image, ny=20000, nx=20000)
        except MemoryError:
            ep.vote_centers(image, image)  # and the module still works
            print("MemoryError")
    """)
    done = subprocess.run([sys.executable, "-c", script, str(BUILD / "python")],
                          capture_output=True, text=True, check=False)
    assert done.stdout == "MemoryError\n", done.stderr
