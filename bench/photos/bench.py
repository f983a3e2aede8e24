#!/usr/bin/python3
"""The photograph benchmark of find_ellipses, with OpenCV contrib's
EdgeDrawing (bench/find_ellipses/yardstick.py) as the yardstick, in one run.

  bench.py --find PATH [--sets photos,scale,tiles,bars] [--work DIR]
           [--min-iou 0.8] [--timeout S] [--verbose]

Sets:
  photos  every photograph of images/ against truth/<stem>.tsv, scored per
          kind of scene (photos.tsv) and overall, with the precision-recall
          curve of find_ellipses' score column and its average precision;
  scale   samples/photos/coins.png (24 coins) enlarged 2, 4 and 8 times
          (bicubic), with its truth scaled about the pixel centres;
  tiles   the same photograph tiled 10 x 10 and 20 x 20, truth replicated;
  bars    ten generated scenes of nine discs each behind a grid of bars 8 to
          16 pixels wide, 40 to 70 apart: every outline in arcs between bars.
The generated images, every row table, the per-image listing and the report
are written under the work directory (a temporary one unless given).

Times: find_ellipses is timed as a whole process (wall clock, reading the
image included); EdgeDrawing in-process, detectEdges + detectEllipses on the
grey image already in memory, and separately with the image read included.
Exit status 1 when find_ellipses failed on an image.
"""

import argparse
import math
import os
import subprocess
import sys
import time

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench", "find_ellipses"))
import photo_common as pc  # noqa: E402
import scoring  # noqa: E402
import yardstick  # noqa: E402

FE, ED = "find_ellipses", "EdgeDrawing"
COINS = os.path.join(ROOT, "samples", "photos", "coins.png")
COINS_TRUTH = os.path.join(ROOT, "samples", "photos", "coins.truth.tsv")
THRESHOLDS = [round(0.30 + 0.05 * i, 2) for i in range(14)]


# ---------------------------------------------------------------- detectors

def parse_rows(text):
    """find_ellipses' TSV as dicts of floats (every numeric column kept)."""
    lines = [l for l in text.splitlines() if l.strip() and not l.startswith("#")]
    if not lines:
        return []
    header = lines[0].split("\t")
    rows = []
    for line in lines[1:]:
        f = line.split("\t")
        row = {}
        for k, v in zip(header, f):
            try:
                row[k] = float(v)
            except ValueError:
                row[k] = v
        rows.append(row)
    return rows


def run_find(find, image, out_tsv, timeout):
    """Runs find_ellipses -q IMAGE; returns (rows, wall seconds, error or None)."""
    start = time.perf_counter()
    try:
        p = subprocess.run([find, "-q", image], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return [], time.perf_counter() - start, f"timed out after {timeout} s"
    seconds = time.perf_counter() - start
    with open(out_tsv, "w", encoding="utf-8") as f:
        f.write(p.stdout)
    if p.returncode != 0:
        return [], seconds, f"exit status {p.returncode}: {p.stderr.strip()[:200]}"
    try:
        return parse_rows(p.stdout), seconds, None
    except Exception as exc:  # noqa: BLE001 - reported, not fatal
        return [], seconds, f"unreadable output: {exc}"


def run_edge_drawing(image, out_tsv):
    """EdgeDrawing at its defaults on the grey image; returns (rows, detect
    seconds, seconds with the read)."""
    start = time.perf_counter()
    grey = cv2.imread(image, cv2.IMREAD_GRAYSCALE)
    loaded = time.perf_counter()
    ed = cv2.ximgproc.createEdgeDrawing()
    ed.detectEdges(grey)
    found = ed.detectEllipses()
    end = time.perf_counter()
    rows = [] if found is None else [yardstick.from_edge_drawing(r) for r in found.reshape(-1, 6).tolist()]
    with open(out_tsv, "w", encoding="utf-8") as f:
        f.write("cx\tcy\ta\tb\tangle_deg\n")
        for r in rows:
            f.write(f"{r['cx']:.4f}\t{r['cy']:.4f}\t{r['a']:.4f}\t{r['b']:.4f}\t{r['angle_deg']:.3f}\n")
    return rows, end - loaded, end - start


def valid(rows):
    """Rows usable as ellipses (positive finite axes)."""
    out = []
    for r in rows:
        try:
            a, b = float(r["a"]), float(r["b"])
            vals = [float(r[k]) for k in ("cx", "cy", "angle_deg")] + [a, b]
        except (KeyError, TypeError, ValueError):
            continue
        if all(math.isfinite(v) for v in vals) and a > 0 and b > 0:
            if a < b:
                r = dict(r, a=b, b=a, angle_deg=float(r["angle_deg"]) + 90.0)
            out.append(r)
    return out


# ---------------------------------------------------------------- formatting

def pct(v):
    return "-" if v is None else f"{100 * v:.1f}"


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def ell(e):
    return f"({e['cx']:.1f}, {e['cy']:.1f}) {e['a']:.1f} x {e['b']:.1f} at {e['angle_deg']:.0f} deg"


# ---------------------------------------------------------------- sets

def manifest():
    kinds, order = {}, []
    for r in pc.read_rows(os.path.join(HERE, "photos.tsv")):
        stem = os.path.splitext(r["file"])[0]
        kinds[stem] = r["kind"]
        order.append(stem)
    return kinds, order


def run_set(cases, find, work, name, timeout, log):
    """cases: list of (stem, image path, truth). Runs both detectors on each;
    returns per case a dict with rows and times."""
    for sub in (FE, ED):
        os.makedirs(os.path.join(work, name, sub), exist_ok=True)
    results = []
    for stem, image, truth in cases:
        fe_rows, fe_s, err = run_find(find, image, os.path.join(work, name, FE, stem + ".tsv"), timeout)
        ed_rows, ed_s, ed_load_s = run_edge_drawing(image, os.path.join(work, name, ED, stem + ".tsv"))
        if err:
            log(f"find_ellipses failed on {image}: {err}")
        results.append({"stem": stem, "image": image, "truth": truth, FE: valid(fe_rows),
                        ED: valid(ed_rows), "t_" + FE: fe_s, "t_" + ED: ed_s,
                        "t_load_" + ED: ed_load_s, "error": err})
        with open(os.path.join(work, "times.tsv"), "a", encoding="utf-8") as f:
            f.write(f"{name}\t{stem}\t{fe_s:.4f}\t{ed_s:.4f}\t{ed_load_s:.4f}\t{err or 'ok'}\n")
    return results


def score_all(results, min_iou):
    for r in results:
        for det in (FE, ED):
            r["score_" + det] = scoring.score_image(r[det], r["truth"], min_iou)


def photo_report(results, kinds, min_iou):
    out = []
    groups = {}
    for r in results:
        groups.setdefault(kinds.get(r["stem"], "other"), []).append(r)
    head = ["kind", "images", "required", "optional"]
    for det in (FE, ED):
        head += [f"{det} rows", "true", "false", "P %", "R %", "F %", "time s"]
    head += ["EdgeDrawing with read s"]
    body = []
    for kind in sorted(groups) + ["all"]:
        rs = results if kind == "all" else groups[kind]
        req = sum(sum(1 for t in r["truth"] if t["required"]) for r in rs)
        opt = sum(sum(1 for t in r["truth"] if not t["required"]) for r in rs)
        line = [f"**{kind}**" if kind == "all" else kind, len(rs), req, opt]
        for det in (FE, ED):
            t = sum(r["score_" + det]["true"] for r in rs)
            f = sum(r["score_" + det]["false"] for r in rs)
            n = sum(len(r[det]) for r in rs)
            p, rc, fm = scoring.prf(t, f, req)
            line += [n, t, f, pct(p), pct(rc), pct(fm), f"{sum(r['t_' + det] for r in rs):.2f}"]
        line.append(f"{sum(r['t_load_' + ED] for r in rs):.2f}")
        body.append(line)
    out.append(f"### Photographs ({len(results)} images, IoU >= {min_iou})\n")
    out.append(table(head, body))
    # precision-recall of find_ellipses' score
    req_all = sum(sum(1 for t in r["truth"] if t["required"]) for r in results)
    pr_rows = []
    for th in THRESHOLDS:
        t = f = n = 0
        for r in results:
            kept = [row for row in r[FE] if float(row.get("score", 0.0)) >= th - 1e-9]
            s = scoring.score_image(kept, r["truth"], min_iou)
            t, f, n = t + s["true"], f + s["false"], n + len(kept)
        p, rc, fm = scoring.prf(t, f, req_all)
        pr_rows.append([f"{th:.2f}", n, t, f, pct(p), pct(rc), pct(fm)])
    out.append("\n" + size_report(results))
    ap = scoring.average_precision([(r[FE], r["truth"]) for r in results], min_iou)
    out.append(f"\n### find_ellipses: precision and recall by least score\n")
    out.append(table(["score >=", "rows", "true", "false", "P %", "R %", "F %"], pr_rows))
    out.append(f"\nAverage precision of find_ellipses (all rows ranked by score over the "
               f"whole set): **{pct(ap)} %**" if ap is not None else "")
    return "\n".join(out)


SIZES = (8, 16, 32, 64, 128, 256)


def size_class(a):
    for lim in SIZES:
        if a < lim:
            return f"< {lim}"
    return f">= {SIZES[-1]}"


def size_report(results):
    """Recall by the size of the required ellipses and false rows by the
    size of the rows (semi-major axis a, pixels), both detectors."""
    classes = [f"< {lim}" for lim in SIZES] + [f">= {SIZES[-1]}"]
    req = {c: 0 for c in classes}
    found = {det: {c: 0 for c in classes} for det in (FE, ED)}
    false = {det: {c: 0 for c in classes} for det in (FE, ED)}
    for r in results:
        for i, t in enumerate(r["truth"]):
            if t["required"]:
                req[size_class(t["a"])] += 1
        for det in (FE, ED):
            s = r["score_" + det]
            for ti in s["match"].values():
                found[det][size_class(r["truth"][ti]["a"])] += 1
            for row, st in zip(r[det], s["status"]):
                if st == "false":
                    false[det][size_class(row["a"])] += 1
    body = []
    for c in classes:
        line = [f"a {c}", req[c]]
        for det in (FE, ED):
            line += [found[det][c], pct(found[det][c] / req[c]) if req[c] else "-", false[det][c]]
        body.append(line)
    head = ["size (px)", "required", f"{FE} true", "R %", "false rows", f"{ED} true", "R %",
            "false rows"]
    return "### Photographs by size (semi-major axis a)\n\n" + table(head, body)


def listing(results, name, min_iou):
    """Per image: true, false, neutral and missed for each detector, each
    false row with the truth it overlaps most, each missed truth with the
    row that overlaps it most."""
    out = [f"== {name}"]
    for r in results:
        truth = r["truth"]
        out.append(f"-- {r['stem']}: {sum(1 for t in truth if t['required'])} required, "
                   f"{sum(1 for t in truth if not t['required'])} optional")
        for det in (FE, ED):
            s = r["score_" + det]
            rows = r[det]
            out.append(f"   {det}: {len(rows)} rows, {s['true']} true, {s['false']} false, "
                       f"{s['neutral']} neutral, {len(s['missed'])} missed, "
                       f"{r['t_' + det]:.3f} s" + (f"  FAILED: {r['error']}" if det == FE and r["error"] else ""))
            for i, (row, st) in enumerate(zip(rows, s["status"])):
                if st != "false":
                    continue
                ti, v = scoring.best_overlap(row, truth)
                on = f"best IoU {v:.2f} with #{ti + 1} {truth[ti]['label']}" if ti is not None else "on no truth"
                sc = f" score {float(row['score']):.3f}" if "score" in row else ""
                out.append(f"      false row {i + 1}: {ell(row)}{sc}; {on}")
            for ti in s["missed"]:
                ri, v = scoring.best_overlap(truth[ti], rows)
                near = f"best row IoU {v:.2f}" if ri is not None else "no row near"
                out.append(f"      missed #{ti + 1} {truth[ti]['label']}: {ell(truth[ti])}; {near}")
    return "\n".join(out)


def coins_truth():
    import tables  # bench/find_ellipses/tables.py
    ellipses, _ = tables.read_table_file(COINS_TRUTH)
    return [dict(e, required=True, label=f"coin {i + 1}") for i, e in enumerate(ellipses)]


def scale_truth(truth, k):
    """Truth of an image enlarged k times: pixel centres at integers, so a
    point x of the original is at (x + 0.5) k - 0.5 in the enlarged one."""
    return [dict(e, cx=(e["cx"] + 0.5) * k - 0.5, cy=(e["cy"] + 0.5) * k - 0.5,
                 a=e["a"] * k, b=e["b"] * k) for e in truth]


def scale_cases(work):
    img = cv2.imread(COINS, cv2.IMREAD_UNCHANGED)
    truth = coins_truth()
    os.makedirs(os.path.join(work, "scale"), exist_ok=True)
    cases = []
    for k in (1, 2, 4, 8):
        big = img if k == 1 else cv2.resize(img, None, fx=k, fy=k, interpolation=cv2.INTER_CUBIC)
        path = os.path.join(work, "scale", f"coins_x{k}.png")
        cv2.imwrite(path, big)
        cases.append((f"coins_x{k}", path, scale_truth(truth, k)))
    return cases


def tile_cases(work):
    img = cv2.imread(COINS, cv2.IMREAD_UNCHANGED)
    h, w = img.shape[:2]
    truth = coins_truth()
    os.makedirs(os.path.join(work, "tiles"), exist_ok=True)
    cases = []
    for n in (10, 20):
        big = np.tile(img, (n, n) if img.ndim == 2 else (n, n, 1))
        path = os.path.join(work, "tiles", f"coins_{n}x{n}.png")
        cv2.imwrite(path, big)
        t = [dict(e, cx=e["cx"] + i * w, cy=e["cy"] + j * h, label=f"tile {i},{j} {e['label']}")
             for j in range(n) for i in range(n) for e in truth]
        cases.append((f"coins_{n}x{n}", path, t))
    return cases


# The scenes of discs behind bars: (seed, bar width, spacing), pixels.
BAR_SCENES = [(1, 8, 50), (2, 10, 60), (3, 12, 45), (4, 16, 50), (5, 8, 60), (6, 10, 70),
              (7, 12, 60), (8, 9, 55), (9, 10, 50), (10, 14, 70)]


def bar_cases(work):
    """Nine discs (semi-major axes 40 to 80 pixels, axis ratios 0.6 to 1,
    any tilt, grey 180) on a ground of 60 in a 600 x 600 image, behind a
    grid of bars of grey 120 both ways; blur 1 pixel, noise 2 grey levels."""
    os.makedirs(os.path.join(work, "bars"), exist_ok=True)
    side = 600
    yy, xx = np.mgrid[0:side, 0:side].astype(float)
    cases = []
    for seed, width, spacing in BAR_SCENES:
        rng = np.random.default_rng(seed)
        img = np.full((side, side), 60.0)
        truth = []
        for k in range(9):
            cx = 100 + (k % 3) * 200 + rng.uniform(-10, 10)
            cy = 100 + (k // 3) * 200 + rng.uniform(-10, 10)
            a = rng.uniform(40, 80)
            b = a * rng.uniform(0.6, 1.0)
            th = rng.uniform(0, math.pi)
            u = (xx - cx) * math.cos(th) + (yy - cy) * math.sin(th)
            v = -(xx - cx) * math.sin(th) + (yy - cy) * math.cos(th)
            # Coverage of each pixel, to first order in the distance across.
            cover = np.clip((1 - np.sqrt((u / a) ** 2 + (v / b) ** 2)) * b + 0.5, 0, 1)
            img = img * (1 - cover) + 180 * cover
            truth.append({"cx": cx, "cy": cy, "a": a, "b": b, "angle_deg": math.degrees(th),
                          "required": True, "label": f"disc {k + 1}"})
        for x0 in range(10, side, spacing):
            img[:, x0:x0 + width] = 120
            img[x0:x0 + width, :] = 120
        img = cv2.GaussianBlur(img, (0, 0), 1.0) + rng.normal(0, 2, img.shape)
        path = os.path.join(work, "bars", f"bars_{seed}_{width}_{spacing}.png")
        cv2.imwrite(path, np.clip(img + 0.5, 0, 255).astype(np.uint8))
        cases.append((f"bars_{seed}_{width}_{spacing}", path, truth))
    return cases


def count_report(results, title, first):
    head = [first, "image px", "required"]
    for det in (FE, ED):
        head += [f"{det} found", "rows", "false", "R %", "time s"]
    body = []
    for r in results:
        im = cv2.imread(r["image"], cv2.IMREAD_UNCHANGED)
        line = [r["stem"], f"{im.shape[1]} x {im.shape[0]}", r["score_" + FE]["required"]]
        for det in (FE, ED):
            s = r["score_" + det]
            line += [s["true"], len(r[det]), s["false"], pct(s["true"] / s["required"]),
                     f"{r['t_' + det]:.2f}"]
        body.append(line)
    return f"### {title}\n\n" + table(head, body)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--find", required=True)
    ap.add_argument("--sets", default="photos,scale,tiles,bars")
    ap.add_argument("--work")
    ap.add_argument("--min-iou", type=float, default=scoring.MIN_IOU)
    ap.add_argument("--timeout", type=float, default=600.0)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args(argv[1:])
    sets = [s for s in args.sets.split(",") if s]
    bad = [s for s in sets if s not in ("photos", "scale", "tiles", "bars")]
    if bad:
        ap.error("unknown set(s): " + ", ".join(bad))
    why = yardstick.available()
    if why:
        print(f"bench.py: {why}", file=sys.stderr)
        return 2
    import tempfile
    work = args.work or tempfile.mkdtemp(prefix="bench_photos.")
    os.makedirs(work, exist_ok=True)
    open(os.path.join(work, "times.tsv"), "w").write(
        "set\timage\tfind_ellipses_s\tedge_drawing_s\tedge_drawing_with_read_s\tstatus\n")
    failures = []

    def log(msg):
        failures.append(msg)
        print(msg, file=sys.stderr)

    yardstick.warm_up()
    report = [f"## Photograph benchmark\n\nfind_ellipses: `{args.find}`; yardstick: OpenCV "
              f"{cv2.__version__} EdgeDrawing at its defaults; a row is true at region IoU >= "
              f"{args.min_iou} with a required ellipse, one to one.\n"]
    listings = []
    if "photos" in sets:
        kinds, order = manifest()
        cases = []
        for stem in order:
            tpath = os.path.join(pc.TRUTH, stem + ".tsv")
            if not os.path.exists(tpath):
                print(f"bench.py: {stem} has no truth table, left out", file=sys.stderr)
                continue
            cases.append((stem, pc.image_path(stem), pc.read_truth(tpath)))
        print(f"== photos: {len(cases)} images", file=sys.stderr)
        res = run_set(cases, args.find, work, "photos", args.timeout, log)
        score_all(res, args.min_iou)
        report.append(photo_report(res, kinds, args.min_iou))
        listings.append(listing(res, "photos", args.min_iou))
    # The sets scored by counts: (name, cases, title, first column).
    counted = [("scale", scale_cases, "Scale: coins.png enlarged (bicubic)", "image"),
               ("tiles", tile_cases, "Tiles: coins.png repeated", "image"),
               ("bars", bar_cases, "Bars: discs behind a grid of bars", "scene")]
    for name, cases_of, title, first in counted:
        if name not in sets:
            continue
        print(f"== {name}", file=sys.stderr)
        res = run_set(cases_of(work), args.find, work, name, args.timeout, log)
        score_all(res, args.min_iou)
        report.append(count_report(res, title, first))
        listings.append(listing(res, name, args.min_iou))
    text = "\n\n".join(report) + "\n"
    with open(os.path.join(work, "report.md"), "w", encoding="utf-8") as f:
        f.write(text)
    with open(os.path.join(work, "listing.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(listings) + "\n")
    print(text)
    if args.verbose:
        print("\n".join(listings))
    if failures:
        print(f"find_ellipses failed on {len(failures)} image(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
