#!/usr/bin/python3
"""The yardstick: OpenCV contrib's EdgeDrawing ellipse detector
(cv2.ximgproc, Debian's python3-opencv), with its default parameters as a
user would call it, converted to the harness's table conventions.

detectEllipses returns an N x 1 x 6 array of doubles, one row
(cx, cy, r, A, B, theta) per shape, measured on generated images:
  - cx, cy: centre in pixels, the centre of the first column at x = 0;
  - a circle has r > 0 and A = B = theta = 0;
  - an ellipse has r = 0, semi-axes A and B (not full axes), A along the
    direction theta (degrees, from the x axis towards y, y downwards) and B
    across it; A may be the shorter one.

  yardstick.py OUTDIR IMAGE...   writes OUTDIR/<stem>.tsv per image and
                                 prints one line 'image<TAB>seconds' each
"""

import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tables  # noqa: E402

NAME = "EdgeDrawing"


def available():
    """None when the yardstick can run, else why not."""
    try:
        import cv2  # noqa: F401
    except ImportError:
        return "python3-opencv is not installed (--install-yardsticks installs it)"
    if not hasattr(cv2, "ximgproc") or not hasattr(cv2.ximgproc, "createEdgeDrawing"):
        return "this OpenCV has no cv2.ximgproc.createEdgeDrawing (contrib modules)"
    return None


def from_edge_drawing(row):
    """One detectEllipses row (cx, cy, r, A, B, theta) as an ellipse dict of
    the table conventions: a >= b, angle_deg of the major axis in (-90, 90]."""
    cx, cy, r, ax, bx, theta = (float(v) for v in row)
    if r > 0.0:
        a = b = r
        angle = 0.0
    elif ax >= bx:
        a, b, angle = ax, bx, theta
    else:
        a, b, angle = bx, ax, theta + 90.0
    return {"cx": cx, "cy": cy, "a": a, "b": b, "angle_deg": tables.normal_angle(angle),
            "area": math.pi * a * b, "inside": True}


def detect(path):
    """Reads the image as grey (OpenCV's luma weights for colour) and runs
    detectEdges then detectEllipses with a fresh detector at its defaults.
    Returns (ellipses, seconds), the time covering the read and both calls."""
    import cv2
    start = time.perf_counter()
    image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    if image is None:
        raise OSError(f"OpenCV cannot read {path}")
    ed = cv2.ximgproc.createEdgeDrawing()
    ed.detectEdges(image)
    found = ed.detectEllipses()
    seconds = time.perf_counter() - start
    rows = [] if found is None else found.reshape(-1, 6).tolist()
    return [from_edge_drawing(r) for r in rows], seconds


def warm_up():
    """One untimed call on a small blank image, so that the first timed image
    does not pay for loading the library's code."""
    import cv2
    import numpy
    ed = cv2.ximgproc.createEdgeDrawing()
    ed.detectEdges(numpy.zeros((64, 64), numpy.uint8))
    ed.detectEllipses()


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    why = available()
    if why:
        print(f"yardstick.py: {why}", file=sys.stderr)
        return 1
    warm_up()
    os.makedirs(argv[1], exist_ok=True)
    for path in argv[2:]:
        ellipses, seconds = detect(path)
        stem = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(argv[1], stem + ".tsv"), "w", encoding="utf-8") as f:
            f.write(tables.table_text(ellipses))
        print(f"{path}\t{seconds:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
