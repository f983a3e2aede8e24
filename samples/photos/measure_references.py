#!/usr/bin/python3
"""Measures the reference ellipses of the photographs in this folder and
draws overlays to check them by eye. A development tool, not part of the
suite: it needs Debian's python3-opencv, python3-skimage and python3-numpy.

  measure_references.py OVERLAY_DIR     rewrites <stem>.truth.tsv here and
                                        writes OVERLAY_DIR/<stem>.png

Each object is measured on its own, in a window given by hand (a rough
centre and a half-size read off the image), independently of any detector:
  1. the window is smoothed with a Gaussian of sigma 1 px (sigma 2 for the
     textured cell) and thresholded at the Otsu level of the window;
  2. the connected region under the window's centre is kept and its holes
     filled; pixels more than 3 px outside it are set to the window's minimum
     and pixels more than 3 px inside it to its maximum, so that neighbours
     and inner detail do not count;
  3. the iso-line at the Otsu level is traced with sub-pixel precision
     (marching squares, skimage.measure.find_contours), the points of the
     longest closed line are kept, minus any angular sector given by hand
     where another object covers the boundary;
  4. an ellipse is fitted to them (OpenCV fitEllipse, least squares).
The likely accuracy is estimated per object from the spread of the centre
and area when the level is moved to 35% and 65% of the way from the
window's background to its object (the Otsu level sits near 50%).
"""

import math
import os
import sys

import cv2
import numpy as np
from skimage import filters, measure

HERE = os.path.dirname(os.path.abspath(__file__))

# name, image, objects: (label, rough cx, rough cy, half window, sigma,
# excluded sectors [(from deg, to deg)] around the rough centre, y downwards,
# grey source: "luma" or "red-green" for objects that differ in hue)
COIN_CENTRES = [
    (45, 52), (100, 56), (155, 50), (215, 51), (275, 53), (335, 44),
    (45, 124), (102, 126), (153, 127), (206, 124), (270, 119), (336, 124),
    (44, 196), (102, 195), (154, 198), (213, 193), (271, 194), (347, 187),
    (46, 260), (113, 265), (172, 262), (244, 264), (301, 263), (357, 264),
]
PHOTOS = [
    ("coins", "coins.png",
     [(f"coin {i + 1}", x, y, 36, 1.0, [], "luma") for i, (x, y) in enumerate(COIN_CENTRES)]),
    ("cell", "cell.png", [("cell", 427, 375, 100, 2.0, [], "luma")]),
]


def grey_of(image, source):
    if image.ndim == 2:
        return image.astype(np.float64)
    b, g, r = (image[:, :, k].astype(np.float64) for k in range(3))
    if source == "red-green":
        return r - g
    return 0.299 * r + 0.587 * g + 0.114 * b


def boundary_points(grey, cx, cy, half, sigma, excluded, fraction=None):
    """Sub-pixel boundary points (x, y) of the object under (cx, cy)."""
    x0, y0 = max(0, cx - half), max(0, cy - half)
    x1, y1 = min(grey.shape[1], cx + half + 1), min(grey.shape[0], cy + half + 1)
    window = cv2.GaussianBlur(grey[y0:y1, x0:x1], (0, 0), sigma)
    otsu = filters.threshold_otsu(window)
    inside = window > otsu
    background, object_level = np.median(window[~inside]), np.median(window[inside])
    level = otsu if fraction is None else background + fraction * (object_level - background)
    mask = (window > level).astype(np.uint8)
    count, labels = cv2.connectedComponents(mask)
    mask = (labels == labels[cy - y0, cx - x0]).astype(np.uint8)
    contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
    filled = np.zeros_like(mask)
    cv2.drawContours(filled, contours, -1, 1, thickness=-1)
    kernel = np.ones((7, 7), np.uint8)
    near = cv2.dilate(filled, kernel) > 0
    core = cv2.erode(filled, kernel) > 0
    clean = window.copy()
    clean[~near] = window.min()
    clean[core] = window.max()
    lines = measure.find_contours(clean, level)
    line = max(lines, key=len)
    ys, xs = line[:, 0] + y0, line[:, 1] + x0
    keep = np.ones(len(xs), bool)
    for lo, hi in excluded:
        ang = np.degrees(np.arctan2(ys - cy, xs - cx)) % 360
        keep &= ~((ang >= lo) & (ang <= hi))
    return np.stack([xs[keep], ys[keep]], axis=1)


def fit(points):
    """(cx, cy, a, b, angle_deg) of the table conventions from fitEllipse."""
    (cx, cy), (w, h), angle = cv2.fitEllipse(points.astype(np.float32))
    a, b = w / 2.0, h / 2.0
    if a < b:
        a, b, angle = b, a, angle + 90.0
    angle = math.fmod(angle, 180.0)
    if angle > 90.0:
        angle -= 180.0
    elif angle <= -90.0:
        angle += 180.0
    return cx, cy, a, b, angle


def residual_rms(points, e):
    """RMS distance of the points from the ellipse, by the first-order
    (Sampson) approximation."""
    cx, cy, a, b, ang = e
    t = math.radians(ang)
    dx, dy = points[:, 0] - cx, points[:, 1] - cy
    u = (math.cos(t) * dx + math.sin(t) * dy) / a
    v = (-math.sin(t) * dx + math.cos(t) * dy) / b
    f = u * u + v * v - 1.0
    grad = 2.0 * np.hypot(u / a, v / b)
    return float(np.sqrt(np.mean((f / grad) ** 2)))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, file, objects in PHOTOS:
        image = cv2.imread(os.path.join(HERE, file), cv2.IMREAD_UNCHANGED)
        overlay = cv2.cvtColor(image, cv2.COLOR_GRAY2BGR) if image.ndim == 2 else image.copy()
        scale = 3
        overlay = cv2.resize(overlay, None, fx=scale, fy=scale, interpolation=cv2.INTER_CUBIC)
        rows = []
        for label, cx, cy, half, sigma, excluded, source in objects:
            grey = grey_of(image, source)
            pts = boundary_points(grey, cx, cy, half, sigma, excluded)
            e = fit(pts)
            spread = []
            for fraction in (0.35, 0.65):
                alt = fit(boundary_points(grey, cx, cy, half, sigma, excluded, fraction))
                spread.append((math.hypot(alt[0] - e[0], alt[1] - e[1]),
                               abs(alt[2] * alt[3] / (e[2] * e[3]) - 1.0)))
            rms = residual_rms(pts, e)
            rows.append((label, e, len(pts), rms, max(s[0] for s in spread),
                         max(s[1] for s in spread)))
            for x, y in pts[::2]:
                cv2.circle(overlay, (int(round((x + 0.5) * scale - 0.5)),
                                     int(round((y + 0.5) * scale - 0.5))), 0, (0, 255, 0), -1)
            centre = (int(round(((e[0] + 0.5) * scale - 0.5) * 16)),
                      int(round(((e[1] + 0.5) * scale - 0.5) * 16)))
            cv2.ellipse(overlay, centre, (int(round(e[2] * scale * 16)),
                                          int(round(e[3] * scale * 16))),
                        e[4], 0, 360, (0, 0, 255), 1, cv2.LINE_AA, 4)
            cv2.putText(overlay, label.split()[-1], (centre[0] // 16 - 8, centre[1] // 16 + 4),
                        cv2.FONT_HERSHEY_SIMPLEX, 0.45, (0, 0, 255), 1, cv2.LINE_AA)
        cv2.imwrite(os.path.join(argv[1], name + ".png"), overlay)
        with open(os.path.join(HERE, name + ".truth.tsv"), "w", encoding="utf-8") as f:
            f.write(f"# Reference ellipses of {file}, measured by measure_references.py: an\n"
                    "# ellipse fitted to the sub-pixel iso-line at the Otsu level of a window\n"
                    "# around each object (see that script), each checked by eye on an overlay.\n"
                    "# Per object: boundary points used, their RMS distance from the fit (px),\n"
                    "# and how far the centre (px) and area (fraction) move when the level is\n"
                    "# moved to 35% or 65% of the way from background to object: the likely\n"
                    "# accuracy of the reference is of that order.\n")
            for label, e, n, rms, dc, da in rows:
                f.write(f"# {label}: {n} points, rms {rms:.2f} px, centre moves {dc:.2f} px, "
                        f"area {da:.3f}\n")
            f.write("cx\tcy\ta\tb\tangle_deg\tarea\tinside\tlabel\n")
            for label, (cx, cy, a, b, ang), *_ in rows:
                f.write(f"{cx:.3f}\t{cy:.3f}\t{a:.3f}\t{b:.3f}\t{ang:.2f}\t"
                        f"{math.pi * a * b:.2f}\t1\t{label}\n")
        print(f"{name}: {len(rows)} ellipses")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
