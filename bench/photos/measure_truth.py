#!/usr/bin/python3
"""Builds the truth tables truth/<stem>.tsv from the eye marks marks/<stem>.tsv.

A mark is an ellipse read off the photograph by eye (view_grid.py draws a
labelled pixel grid over the image or a box of it), with columns
  cx cy a b angle_deg required fit label
where fit says how the eye mark becomes the truth:
  eye              kept as marked;
  BAND[/SIGMA]     refined by a generic local measurement: the image is
                   smoothed with a Gaussian of SIGMA px (default 1) and edge
                   points are taken (Canny, thresholds from the gradient
                   percentiles of the window) whose normalised radius lies
                   within 1 +- BAND of the marked ellipse and whose gradient is
                   within 30 degrees of the marked ellipse's normal; in each
                   of 90 angular sectors the strongest such point is kept, an
                   ellipse is fitted to them (OpenCV fitEllipse, least
                   squares) and the fit is redone twice with the band shrunk
                   around the last fit and the worst points dropped.
  glyphs[/MAXAREA[/light]] the row is no ellipse but a box of text given by eye, centred
                   at (cx, cy) with half-sizes a and b: the box is binarised
                   (adaptive threshold, dark ink on light ground, or light
                   ink on dark with /light) and every
                   loop of a glyph in it (a hole of an ink component, 12 to
                   MAXAREA px, default 2000, not rectangular) and the outline
                   of every glyph with such a loop become optional ellipses
                   fitted to those contours (fitEllipse), with, for a glyph
                   of one loop, the mean of the two (the middle of its
                   stroke): letter and digit
                   loops are debatable, so a row on one is neither true nor
                   false.
A refinement that covers fewer than 40% of the sectors, or moves the centre
by more than a quarter of the minor axis or changes an axis by more than 25%,
is refused and the eye mark kept; the tool says so. No ellipse detector is
involved anywhere.

  measure_truth.py [STEM...]      all stems with marks when none given
"""

import math
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import photo_common as pc  # noqa: E402

SECTORS = 90


def grey_of(img):
    if img.ndim == 2:
        return img.astype(np.float32)
    return cv2.cvtColor(img, cv2.COLOR_BGR2GRAY).astype(np.float32)


def frame(e, xs, ys):
    cx, cy, a, b, ang = e
    t = math.radians(ang)
    c, s = math.cos(t), math.sin(t)
    dx, dy = xs - cx, ys - cy
    return c * dx + s * dy, -s * dx + c * dy, c, s


def fit_points(pts):
    (cx, cy), (w, h), ang = cv2.fitEllipse(pts.astype(np.float32))
    return pc.canonical(cx, cy, w / 2.0, h / 2.0, ang)


def refine(grey, e, band, sigma):
    """The refined (cx, cy, a, b, angle), the sector coverage (0 to 1) and the
    RMS radial residual in pixels; None when there are too few points."""
    cx, cy, a, b, ang = e
    H, W = grey.shape
    m = a * (1 + band) + 4 * sigma + 3
    x0, y0 = max(0, int(cx - m)), max(0, int(cy - m))
    x1, y1 = min(W, int(cx + m) + 2), min(H, int(cy + m) + 2)
    win = cv2.GaussianBlur(grey[y0:y1, x0:x1], (0, 0), sigma)
    gx = cv2.Sobel(win, cv2.CV_32F, 1, 0, ksize=3)
    gy = cv2.Sobel(win, cv2.CV_32F, 0, 1, ksize=3)
    mag = np.hypot(gx, gy)
    cur = e
    cur_band = band
    result = None
    for it in range(3):
        ys, xs = np.mgrid[y0:y1, x0:x1].astype(np.float32)
        u, v, c, s = frame(cur, xs, ys)
        r = np.sqrt((u / cur[2]) ** 2 + (v / cur[3]) ** 2)
        inband = np.abs(r - 1.0) <= cur_band
        if inband.sum() < 20:
            return None
        hi = float(np.percentile(mag[inband], 90))
        if hi <= 0:
            return None
        w8 = np.clip(win - win.min(), 0, None)
        w8 = (255.0 * w8 / max(1e-6, float(w8.max()))).astype(np.uint8)
        k = 255.0 / max(1e-6, float(win.max() - win.min()))
        edges = cv2.Canny(w8, 0.4 * hi * k, hi * k, L2gradient=True) > 0
        # the marked ellipse's normal at each pixel, in image axes
        nu, nv = u / cur[2] ** 2, v / cur[3] ** 2
        nx, ny = c * nu - s * nv, s * nu + c * nv
        nn = np.hypot(nx, ny) + 1e-9
        cosang = np.abs(gx * nx + gy * ny) / (nn * (mag + 1e-9))
        ok = edges & inband & (cosang >= math.cos(math.radians(30)))
        if ok.sum() < 8:
            return None
        px, py, pm = xs[ok], ys[ok], mag[ok]
        pu, pv = u[ok], v[ok]
        sector = ((np.arctan2(pv / cur[3], pu / cur[2]) + math.pi) / (2 * math.pi) * SECTORS).astype(int) % SECTORS
        best = {}
        for i in np.argsort(-pm):
            best.setdefault(int(sector[i]), i)
        idx = np.array(sorted(best.values()))
        pts = np.stack([px[idx], py[idx]], axis=1)
        if len(pts) < 8:
            return None
        fit = fit_points(pts)
        # drop the worst points (radial residual) and refit
        fu, fv, _, _ = frame(fit, pts[:, 0], pts[:, 1])
        res = (np.sqrt((fu / fit[2]) ** 2 + (fv / fit[3]) ** 2) - 1.0) * fit[3]
        keep = np.abs(res) <= max(1.0, 2.5 * float(np.median(np.abs(res))))
        if keep.sum() >= 8:
            pts = pts[keep]
            fit = fit_points(pts)
            fu, fv, _, _ = frame(fit, pts[:, 0], pts[:, 1])
            res = (np.sqrt((fu / fit[2]) ** 2 + (fv / fit[3]) ** 2) - 1.0) * fit[3]
        result = (fit, len(pts) / SECTORS, float(np.sqrt(np.mean(res ** 2))))
        cur = fit
        cur_band = max(band / 2.0 ** (it + 1), 2.0 / max(1.0, fit[3]))
    return result


def glyph_loops(grey, box, max_area, light=False):
    """Optional ellipses on the loops of the glyphs in box (x0, y0, x1, y1);
    light: the ink is lighter than its ground."""
    x0, y0, x1, y1 = (int(round(v)) for v in box)
    H, W = grey.shape
    x0, y0, x1, y1 = max(0, x0), max(0, y0), min(W, x1), min(H, y1)
    win = cv2.GaussianBlur(grey[y0:y1, x0:x1], (0, 0), 0.7).astype(np.uint8)
    if light:
        win = 255 - win
    ink = cv2.adaptiveThreshold(win, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY_INV, 31, 12)
    contours, hier = cv2.findContours(ink, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    out = []
    if hier is None:
        return out
    hier = hier[0]
    holed = set()
    parents = []
    for i, c in enumerate(contours):
        parent = hier[i][3]
        if parent < 0 or len(c) < 6:
            continue
        area = cv2.contourArea(c)
        bx, by, bw, bh = cv2.boundingRect(c)
        if not (12 <= area <= max_area) or area > 0.88 * bw * bh or max(bw, bh) > 4 * min(bw, bh):
            continue
        out.append((fit_points(c[:, 0, :].astype(np.float32) + [x0, y0]), "glyph loop"))
        parents.append(parent)
        holed.add(parent)
    for i in sorted(holed):
        c = contours[i]
        bx, by, bw, bh = cv2.boundingRect(c)
        if len(c) >= 6 and max(bw, bh) <= 3 * min(bw, bh) and bw * bh <= 6 * max_area:
            outline = fit_points(c[:, 0, :].astype(np.float32) + [x0, y0])
            out.append((outline, "glyph outline"))
            loops = [e for e, p in zip(out, parents) if p == i]
            if len(loops) == 1:
                # the middle of the stroke round a single loop
                (hx, hy, ha, hb, hang), _ = loops[0]
                ox, oy, oa, ob, oang = outline
                out.append(((0.5 * (hx + ox), 0.5 * (hy + oy), 0.5 * (ha + oa), 0.5 * (hb + ob),
                             oang if oa - ob > ha - hb else hang), "glyph stroke middle"))
    return out


def measure(stem, verbose=True):
    marks = pc.read_rows(os.path.join(pc.MARKS, stem + ".tsv"))
    img = cv2.imread(pc.image_path(stem), cv2.IMREAD_COLOR)
    grey = grey_of(img)
    out, notes = [], []
    for n, r in enumerate(marks, start=1):
        how = r.get("fit", "eye").strip() or "eye"
        if how.startswith("glyphs"):
            cx, cy, a, b = (float(r[k]) for k in ("cx", "cy", "a", "b"))
            fields = how.split("/")
            max_area = float(fields[1]) if len(fields) > 1 else 2000.0
            light = len(fields) > 2 and fields[2] == "light"
            loops = glyph_loops(grey, (cx - a, cy - b, cx + a, cy + b), max_area, light)
            for e, what in loops:
                out.append((e, "0", f"{r.get('label', '').strip()}: {what}", "glyphs"))
            notes.append(f"# {n} {r.get('label', '').strip()}: {len(loops)} glyph loops and outlines")
            continue
        e = pc.canonical(*(float(r[k]) for k in ("cx", "cy", "a", "b", "angle_deg")))
        note = "eye"
        if how != "eye":
            fields = how.split("/")
            band = float(fields[0])
            sigma = float(fields[1]) if len(fields) > 1 else 1.0
            got = refine(grey, e, band, sigma)
            if got is None:
                note = "eye (refinement found too few edge points)"
            else:
                fit, cover, rms = got
                moved = math.hypot(fit[0] - e[0], fit[1] - e[1])
                if cover < 0.4:
                    note = f"eye (refinement covers {cover:.0%} of the outline)"
                elif moved > 0.25 * e[3] + 1.0 or abs(fit[2] / e[2] - 1) > 0.25 \
                        or abs(fit[3] / e[3] - 1) > 0.25:
                    note = (f"eye (refinement strayed: centre {moved:.1f} px, axes "
                            f"{fit[2]:.1f} {fit[3]:.1f} against {e[2]:.1f} {e[3]:.1f})")
                else:
                    e = fit
                    note = f"edges, {cover:.0%} of sectors, rms {rms:.2f} px"
        out.append((e, r.get("required", "1").strip(), r.get("label", "").strip(), note))
        notes.append(f"# {n} {r.get('label', '').strip()}: {note}")
        if verbose and note.startswith("eye ("):
            print(f"{stem} {n} {r.get('label', '')}: {note}")
    with open(os.path.join(pc.TRUTH, stem + ".tsv"), "w", encoding="utf-8") as f:
        f.write(f"# Truth of {os.path.basename(pc.image_path(stem))}: ellipses marked by eye "
                "(marks/" + stem + ".tsv), refined where\n# marked so by measure_truth.py; "
                "required 0 marks an optional outline.\n")
        for line in notes:
            f.write(line + "\n")
        f.write("cx\tcy\ta\tb\tangle_deg\trequired\tlabel\n")
        for (cx, cy, a, b, ang), req, label, _ in out:
            f.write(f"{cx:.2f}\t{cy:.2f}\t{a:.2f}\t{b:.2f}\t{ang:.1f}\t{req}\t{label}\n")
    return out


def main(argv):
    todo = argv[1:] or sorted(os.path.splitext(f)[0] for f in os.listdir(pc.MARKS)
                              if f.endswith(".tsv"))
    for stem in todo:
        out = measure(stem)
        req = sum(1 for o in out if o[1] == "1")
        print(f"{stem}: {req} required, {len(out) - req} optional")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
