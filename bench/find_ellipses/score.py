#!/usr/bin/python3
"""Scores ellipse detections against ground truth.

A truth ellipse is found when a detection's centre lies within
max(2 px, 5% of the truth's semi-minor axis) of the truth's and its area is
within 15% of the truth's. Matching is one to one, greedy by centre
distance: the closest eligible pair is taken first, then the next closest
among the ellipses still free, and so on (ties: the required truth first,
then the earlier truth, then the earlier row).

Truth ellipses not wholly inside the frame (inside = 0) are optional: one
that is matched is counted under "optional found", one that is not is not
missed, and the detection matched to it is not an extra row. Every other
detection that matches no truth is an extra row.

Per set and overall: found % (found over required truths), extra % (extra
rows over all rows), the median centre error of the found (pixels), the
median relative area error |area / truth - 1| of the found, the mean time
per image, images whose run failed and rows that break the table's
conventions.

  score.py SCENES RUN      SCENES/<set>/<stem>.truth.tsv, RUN/<set>/<stem>.tsv
                           and RUN/times.tsv (set, image, seconds, status)
"""

import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tables  # noqa: E402

CENTRE_PX = 2.0
CENTRE_OF_MINOR = 0.05
AREA_TOLERANCE = 0.15


def centre_tolerance(truth):
    return max(CENTRE_PX, CENTRE_OF_MINOR * truth["b"])


def match_image(truth, detections):
    """Matches one image's detections to its truth (lists of ellipse dicts
    as tables.read_table gives). Returns a dict: pairs, a list of
    (truth index, detection index, centre error px, relative area error) for
    the required truths found; optional_found; missed; extra."""
    candidates = []
    for ti, t in enumerate(truth):
        for di, d in enumerate(detections):
            dist = math.hypot(d["cx"] - t["cx"], d["cy"] - t["cy"])
            area_err = abs(d["area"] / t["area"] - 1.0)
            if dist <= centre_tolerance(t) and area_err <= AREA_TOLERANCE:
                candidates.append((dist, 0 if t["inside"] else 1, ti, di, area_err))
    candidates.sort()
    used_t, used_d, pairs, optional_found = set(), set(), [], 0
    for dist, optional, ti, di, area_err in candidates:
        if ti in used_t or di in used_d:
            continue
        used_t.add(ti)
        used_d.add(di)
        if optional:
            optional_found += 1
        else:
            pairs.append((ti, di, dist, area_err))
    required = sum(1 for t in truth if t["inside"])
    return {
        "pairs": pairs,
        "optional_found": optional_found,
        "missed": required - len(pairs),
        "extra": len(detections) - len(used_d),
    }


class tally:
    """Running totals of one detector over a set of images."""

    def __init__(self):
        self.images = self.required = self.optional = self.rows = 0
        self.found = self.optional_found = self.extra = self.failures = 0
        self.errors, self.area_errors, self.times, self.problems = [], [], [], []

    def add(self, truth, detections, seconds, failed=False, problems=()):
        """One image: its truth, its detections (empty when failed), the
        seconds it took and the convention problems of its table."""
        self.images += 1
        self.required += sum(1 for t in truth if t["inside"])
        self.optional += sum(1 for t in truth if not t["inside"])
        self.times.append(seconds)
        self.problems.extend(problems)
        if failed:
            self.failures += 1
            return
        m = match_image(truth, detections)
        self.rows += len(detections)
        self.found += len(m["pairs"])
        self.optional_found += m["optional_found"]
        self.extra += m["extra"]
        self.errors.extend(p[2] for p in m["pairs"])
        self.area_errors.extend(p[3] for p in m["pairs"])

    def merge(self, other):
        for name in ("images", "required", "optional", "rows", "found", "optional_found",
                     "extra", "failures"):
            setattr(self, name, getattr(self, name) + getattr(other, name))
        for name in ("errors", "area_errors", "times", "problems"):
            getattr(self, name).extend(getattr(other, name))

    def found_pct(self):
        return 100.0 * self.found / self.required if self.required else None

    def extra_pct(self):
        return 100.0 * self.extra / self.rows if self.rows else 0.0

    def median_error(self):
        return statistics.median(self.errors) if self.errors else None

    def median_area_error(self):
        return statistics.median(self.area_errors) if self.area_errors else None

    def total_time(self):
        return sum(self.times)

    def mean_time(self):
        return self.total_time() / self.images if self.images else None


def fmt(value, layout, missing="-"):
    """value in the format() layout given, or missing when there is none."""
    return missing if value is None else format(value, layout)


def report_lines(name, tallies):
    """The per-set report of one detector: a header and one line per set,
    then 'all'. tallies maps set name to tally, in order."""
    lines = [f"{name}",
             "set        images  truth  found%  optional  extra%  extra/rows  "
             "err_px  area_err  s/image  failed  bad_rows"]
    total = tally()
    for set_name, t in tallies.items():
        total.merge(t)
    for set_name, t in list(tallies.items()) + [("all", total)]:
        lines.append(
            f"{set_name:<10} {t.images:>6} {t.required:>6} {fmt(t.found_pct(), '7.1f'):>7} "
            f"{t.optional_found:>4}/{t.optional:<4} {t.extra_pct():>6.1f}  {t.extra:>5}/{t.rows:<5}"
            f" {fmt(t.median_error(), '7.3f'):>7}  {fmt(t.median_area_error(), '8.4f'):>8}"
            f"  {fmt(t.mean_time(), '7.3f'):>7}  {t.failures:>6}  {len(t.problems):>8}")
    return lines


def read_times(path):
    """times.tsv: {(set, image): (seconds, status)}."""
    out = {}
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            out[(row["set"], row["image"])] = (float(row["seconds"]), row["status"])
    return out


def score_run(scenes, run):
    """Tallies per set for a run folder laid out as the module text says."""
    times = read_times(os.path.join(run, "times.tsv"))
    tallies = {}
    for (set_name, image), (seconds, status) in times.items():
        t = tallies.setdefault(set_name, tally())
        stem = os.path.splitext(image)[0]
        truth, _ = tables.read_table_file(os.path.join(scenes, set_name, stem + ".truth.tsv"))
        if status != "ok":
            t.add(truth, [], seconds, failed=True)
            continue
        try:
            detections, problems = tables.read_table_file(os.path.join(run, set_name, stem + ".tsv"))
        except (OSError, tables.TableError, ValueError) as e:
            t.add(truth, [], seconds, failed=True, problems=[f"{set_name}/{image}: {e}"])
            continue
        t.add(truth, detections, seconds, problems=[f"{set_name}/{image} {p}" for p in problems])
    return tallies


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    tallies = score_run(argv[1], argv[2])
    print("\n".join(report_lines(os.path.basename(os.path.normpath(argv[2])), tallies)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
