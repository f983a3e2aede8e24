#!/usr/bin/python3
"""A crowded scene for the speed benchmark: COUNT anti-aliased filled
ellipses of random grey levels on a noisy grey background, the same bytes
from the same seed.

  crowded.py OUT.pgm [SIDE [COUNT [SEED]]]    (defaults 1024, 50, 1)

Each ellipse is painted with its coverage of the pixel, estimated on a 4 x 4
grid of sample points inside it, over the earlier ones; then Gaussian noise
of 4 grey levels is added and the image rounded. The ellipses range from 12
pixels across to a seventh of the side, axis ratios up to 3, any tilt, and
may overlap.
"""

import math
import sys

import numpy as np

SUPERSAMPLE = 4


def render(side, count, seed):
    """The scene as a side x side uint8 array."""
    rng = np.random.default_rng(seed)
    background = rng.uniform(60.0, 190.0)
    image = np.full((side, side), background, dtype=np.float64)
    offsets = (np.arange(SUPERSAMPLE) + 0.5) / SUPERSAMPLE - 0.5
    for _ in range(count):
        a = rng.uniform(6.0, side / 14.0)
        b = a / rng.uniform(1.0, 3.0)
        tilt = rng.uniform(0.0, math.pi)
        cx, cy = rng.uniform(a, side - a), rng.uniform(a, side - a)
        level = rng.uniform(0.0, 255.0)
        if abs(level - background) < 30.0:  # keep every ellipse visible
            level = background + math.copysign(30.0, level - background)
        x0, x1 = max(0, int(cx - a) - 1), min(side, int(cx + a) + 2)
        y0, y1 = max(0, int(cy - a) - 1), min(side, int(cy + a) + 2)
        ys, xs = np.mgrid[y0:y1, x0:x1]
        co, si = math.cos(tilt), math.sin(tilt)
        cover = np.zeros(xs.shape)
        for oy in offsets:
            for ox in offsets:
                dx, dy = xs + ox - cx, ys + oy - cy
                u, v = (co * dx + si * dy) / a, (-si * dx + co * dy) / b
                cover += u * u + v * v <= 1.0
        cover /= SUPERSAMPLE * SUPERSAMPLE
        patch = image[y0:y1, x0:x1]
        patch += cover * (level - patch)
    image += rng.normal(0.0, 4.0, image.shape)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


def write_pgm(path, image):
    rows, cols = image.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (cols, rows))
        f.write(image.tobytes())


def main(argv):
    if not 2 <= len(argv) <= 5:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    side = int(argv[2]) if len(argv) > 2 else 1024
    count = int(argv[3]) if len(argv) > 3 else 50
    seed = int(argv[4]) if len(argv) > 4 else 1
    write_pgm(argv[1], render(side, count, seed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
