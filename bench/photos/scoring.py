"""Scoring of ellipse rows against the truth of a photograph.

Region overlap: the IoU of two ellipses is the area of their intersection
over that of their union. The intersection is counted on a 256 x 256 grid of
sample points laid over the intersection of their bounding boxes (so the
relative accuracy is the same for an ellipse of one pixel and of a thousand:
about 0.2% on a circle, under 1% on an ellipse of axis ratio 12), and the
union is pi a1 b1 + pi a2 b2 - intersection with the exact areas.

A row is true when it is matched to a required truth ellipse with IoU >=
MIN_IOU, one to one, with the largest number of matches (and, among those,
the largest summed IoU); a row that matches no required ellipse but overlaps
an optional one with IoU >= MIN_IOU is neutral, neither true nor false;
every other row is false. A required ellipse that no row matches is missed.
"""

import math

import numpy as np

GRID = 256
MIN_IOU = 0.8


def as_arrays(ellipses):
    """(N, 5) float array of cx, cy, a, b, angle_deg."""
    if not ellipses:
        return np.zeros((0, 5))
    return np.array([[e["cx"], e["cy"], e["a"], e["b"], e["angle_deg"]] for e in ellipses], float)


def half_extents(arr):
    """Half widths and heights of the ellipses' bounding boxes."""
    t = np.radians(arr[:, 4])
    c, s = np.cos(t), np.sin(t)
    a, b = arr[:, 2], arr[:, 3]
    return np.sqrt((a * c) ** 2 + (b * s) ** 2), np.sqrt((a * s) ** 2 + (b * c) ** 2)


def _inside(e, xs, ys):
    cx, cy, a, b, ang = e
    t = math.radians(ang)
    c, s = math.cos(t), math.sin(t)
    dx, dy = xs - cx, ys - cy
    u = (c * dx + s * dy) / a
    v = (-s * dx + c * dy) / b
    return u * u + v * v <= 1.0


def iou(e1, e2, grid=GRID):
    """IoU of two ellipses given as (cx, cy, a, b, angle_deg) sequences."""
    e1 = [float(v) for v in e1]
    e2 = [float(v) for v in e2]
    arr = np.array([e1, e2])
    hw, hh = half_extents(arr)
    x0 = max(e1[0] - hw[0], e2[0] - hw[1])
    x1 = min(e1[0] + hw[0], e2[0] + hw[1])
    y0 = max(e1[1] - hh[0], e2[1] - hh[1])
    y1 = min(e1[1] + hh[0], e2[1] + hh[1])
    a1 = math.pi * e1[2] * e1[3]
    a2 = math.pi * e2[2] * e2[3]
    if x1 <= x0 or y1 <= y0:
        return 0.0
    dx, dy = (x1 - x0) / grid, (y1 - y0) / grid
    xs = x0 + (np.arange(grid) + 0.5) * dx
    ys = y0 + (np.arange(grid) + 0.5) * dy
    X, Y = np.meshgrid(xs, ys)
    inter = float(np.count_nonzero(_inside(e1, X, Y) & _inside(e2, X, Y))) * dx * dy
    inter = min(inter, a1, a2)
    return inter / (a1 + a2 - inter)


def overlaps(rows, truth, min_iou):
    """IoU of every (row, truth) pair that can reach min_iou: bounding boxes
    overlapping and area ratio >= min_iou (IoU can never exceed the ratio of
    the smaller area to the larger). Returns {(ri, ti): iou}."""
    R, T = as_arrays(rows), as_arrays(truth)
    out = {}
    if len(R) == 0 or len(T) == 0:
        return out
    rw, rh = half_extents(R)
    tw, th = half_extents(T)
    ra = R[:, 2] * R[:, 3]
    ta = T[:, 2] * T[:, 3]
    for ri in range(len(R)):
        near = ((np.abs(T[:, 0] - R[ri, 0]) < tw + rw[ri]) & (np.abs(T[:, 1] - R[ri, 1]) < th + rh[ri])
                & (np.minimum(ta, ra[ri]) >= min_iou * np.maximum(ta, ra[ri])))
        for ti in np.nonzero(near)[0]:
            v = iou(R[ri], T[ti])
            if v >= min_iou:
                out[(ri, int(ti))] = v
    return out


def best_overlap(e, others):
    """(index, IoU) of the ellipse of `others` that overlaps e most, or
    (None, 0.0)."""
    best, bi = 0.0, None
    if not others:
        return None, 0.0
    E = as_arrays([e])[0]
    O = as_arrays(others)
    ow, oh = half_extents(O)
    w, h = half_extents(E[None, :])
    near = np.nonzero((np.abs(O[:, 0] - E[0]) < ow + w[0]) & (np.abs(O[:, 1] - E[1]) < oh + h[0]))[0]
    for i in near:
        v = iou(E, O[i])
        if v > best:
            best, bi = v, int(i)
    return bi, best


def _max_matching(pairs):
    """Largest one-to-one matching of the (row, truth) -> IoU pairs, largest
    summed IoU among those: per connected group of candidates, an assignment
    (scipy's linear_sum_assignment) when SciPy is there, else IoU-sorted greedy."""
    if not pairs:
        return {}
    parent = {}

    def find(x):
        while parent.setdefault(x, x) != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for r, t in pairs:
        parent[find(("r", r))] = find(("t", t))
    groups = {}
    for (r, t), v in pairs.items():
        groups.setdefault(find(("r", r)), []).append((r, t, v))
    try:
        from scipy.optimize import linear_sum_assignment
    except ImportError:  # pragma: no cover - SciPy is on the bench machine
        linear_sum_assignment = None
    match = {}
    for items in groups.values():
        if len(items) == 1:
            r, t, _ = items[0]
            match[r] = t
            continue
        rs = sorted({r for r, _, _ in items})
        ts = sorted({t for _, t, _ in items})
        if linear_sum_assignment is not None and len(rs) * len(ts) <= 4_000_000:
            ri = {r: i for i, r in enumerate(rs)}
            ti = {t: i for i, t in enumerate(ts)}
            cost = np.zeros((len(rs), len(ts)))
            for r, t, v in items:
                cost[ri[r], ti[t]] = -(1000.0 + v)
            for i, j in zip(*linear_sum_assignment(cost)):
                if cost[i, j] < 0:
                    match[rs[i]] = ts[j]
        else:
            used = set()
            for r, t, v in sorted(items, key=lambda x: -x[2]):
                if r not in match and t not in used:
                    match[r] = t
                    used.add(t)
    return match


def score_image(rows, truth, min_iou=MIN_IOU):
    """Classifies one image's rows. truth: dicts with 'required'. Returns a
    dict: status per row ('true', 'neutral', 'false'), match {row: truth
    index} for the true rows, missed (indices of required truths unmatched),
    and the counts true, false, neutral, required."""
    req = [i for i, t in enumerate(truth) if t["required"]]
    opt = [i for i, t in enumerate(truth) if not t["required"]]
    pairs = overlaps(rows, [truth[i] for i in req], min_iou)
    m = _max_matching(pairs)
    match = {r: req[t] for r, t in m.items()}
    status = []
    opt_pairs = overlaps(rows, [truth[i] for i in opt], min_iou) if opt else {}
    opt_rows = {r for r, _ in opt_pairs}
    for r in range(len(rows)):
        if r in match:
            status.append("true")
        elif r in opt_rows:
            status.append("neutral")
        else:
            status.append("false")
    matched = set(match.values())
    missed = [i for i in req if i not in matched]
    return {"status": status, "match": match, "missed": missed,
            "true": len(match), "false": status.count("false"),
            "neutral": status.count("neutral"), "required": len(req)}


def prf(true, false, required):
    """Precision, recall and F (None where undefined)."""
    p = true / (true + false) if true + false else None
    r = true / required if required else None
    f = 2 * p * r / (p + r) if p is not None and r is not None and p + r > 0 else (
        0.0 if p is not None and r is not None else None)
    return p, r, f


def average_precision(images, min_iou=MIN_IOU):
    """Area under the interpolated precision-recall curve when all rows of
    all images are ranked by score. images: list of (rows, truth), rows
    with a 'score'. Walking the ranking from the highest score, a row is true
    when it overlaps a required ellipse of its image not yet taken with IoU
    >= min_iou (the one it overlaps most is taken), neutral when it takes
    none but overlaps an optional one so, false otherwise (a second row on a
    required ellipse already taken included). Precision at each recall is
    replaced by the highest precision at that or a higher recall."""
    ranked = []
    total_required = 0
    cand = []
    for k, (rows, truth) in enumerate(images):
        req = [i for i, t in enumerate(truth) if t["required"]]
        opt = [i for i, t in enumerate(truth) if not t["required"]]
        total_required += len(req)
        pr = overlaps(rows, [truth[i] for i in req], min_iou)
        po = overlaps(rows, [truth[i] for i in opt], min_iou) if opt else {}
        per_row = {}
        for (r, t), v in pr.items():
            per_row.setdefault(r, []).append((v, req[t]))
        cand.append((per_row, {r for r, _ in po}))
        for r, row in enumerate(rows):
            ranked.append((-float(row.get("score", 0.0)), k, r))
    if total_required == 0:
        return None
    ranked.sort()
    taken = set()
    tp = fp = 0
    points = []
    for _, k, r in ranked:
        per_row, opt_rows = cand[k]
        choice = None
        for v, t in sorted(per_row.get(r, []), reverse=True):
            if (k, t) not in taken:
                choice = t
                break
        if choice is not None:
            taken.add((k, choice))
            tp += 1
        elif r in opt_rows:
            continue
        else:
            fp += 1
        points.append((tp / total_required, tp / (tp + fp)))
    ap, best = 0.0, 0.0
    prev_r = 0.0
    # interpolated: precision at recall r = max precision at recall >= r
    envelope = []
    for rec, prec in reversed(points):
        best = max(best, prec)
        envelope.append((rec, best))
    envelope.reverse()
    for rec, prec in envelope:
        if rec > prev_r:
            ap += (rec - prev_r) * prec
            prev_r = rec
    return ap
