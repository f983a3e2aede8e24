"""Shared helpers of the photograph benchmark's tools: reading the marks and
truth tables, and drawing ellipses at sub-pixel precision.

Coordinates: pixels, the centre of the first column at x = 0, y downwards;
a >= b semi-axes; angle_deg of the a axis from the x axis towards y.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The table conventions are the generated benchmark's (bench/find_ellipses).
sys.path.insert(0, os.path.join(HERE, "..", "find_ellipses"))
from tables import normal_angle  # noqa: E402,F401  (the angle brought into (-90, 90])

IMAGES = os.path.join(HERE, "images")
MARKS = os.path.join(HERE, "marks")
TRUTH = os.path.join(HERE, "truth")
EXTS = (".png", ".jpg")


def image_path(stem):
    for ext in EXTS:
        p = os.path.join(IMAGES, stem + ext)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(f"no image for {stem} in {IMAGES}")


def stems():
    return sorted(os.path.splitext(f)[0] for f in os.listdir(IMAGES)
                  if os.path.splitext(f)[1] in EXTS)




def canonical(cx, cy, a, b, ang):
    """(cx, cy, a, b, angle) with a >= b and the angle in (-90, 90]."""
    if a < b:
        a, b, ang = b, a, ang + 90.0
    return cx, cy, a, b, normal_angle(ang)


def read_rows(path):
    """The rows of a TSV with a header (lines starting with '#' skipped) as
    dicts of strings."""
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    if not lines:
        return []
    header = lines[0].split("\t")
    rows = []
    for n, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) < len(header):
            fields += [""] * (len(header) - len(fields))
        if len(fields) != len(header):
            raise ValueError(f"{path}: line {n} has {len(fields)} fields, the header {len(header)}")
        rows.append(dict(zip(header, fields)))
    return rows


def read_truth(path):
    """Truth ellipses: dicts with float cx, cy, a, b, angle_deg, bool required
    and str label."""
    out = []
    for r in read_rows(path):
        e = {k: float(r[k]) for k in ("cx", "cy", "a", "b", "angle_deg")}
        e["required"] = r.get("required", "1").strip() == "1"
        e["label"] = r.get("label", "")
        out.append(e)
    return out


def draw_ellipse(img, e, colour, thickness=1, scale=1.0):
    """Draws ellipse e (dict) on img, whose pixels are `scale` times the
    image's, with 4 fractional bits."""
    import cv2
    sh = 16
    cx = ((e["cx"] + 0.5) * scale - 0.5) * sh
    cy = ((e["cy"] + 0.5) * scale - 0.5) * sh
    axes = (max(1, int(round(e["a"] * scale * sh))), max(1, int(round(e["b"] * scale * sh))))
    cv2.ellipse(img, (int(round(cx)), int(round(cy))), axes, e["angle_deg"], 0, 360, colour,
                thickness, cv2.LINE_AA, 4)
