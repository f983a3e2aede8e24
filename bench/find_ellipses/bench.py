#!/usr/bin/python3
"""Runs find_ellipses and the yardstick on the same images and prints their
scores side by side.

  bench.py --scenes DIR [--photos DIR] [--find PROGRAM] [--out DIR]
           [--sets LIST] [--timeout SECONDS] [--no-yardstick]

--scenes holds one folder per set (as `make_scenes all` writes), each image
beside its <stem>.truth.tsv; --photos a folder of photographs with their
reference tables <stem>.truth.tsv, scored as the set "photos". find_ellipses
runs once per image as a whole process (`PROGRAM -q IMAGE`), timed from
start to exit; an image on which it exits non-zero, times out or prints a
table that cannot be read counts as failed, its truth as missed. The
yardstick runs in this process, timed per image (see yardstick.py). Each
detector's tables go to OUT/<detector>/<set>/<stem>.tsv with OUT/<detector>/
times.tsv. Exit status 1 when find_ellipses failed on an image or broke the
table's conventions, else 0.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402
import tables  # noqa: E402
import yardstick  # noqa: E402

SET_ORDER = ["clear", "noisy", "outline", "crowded", "large", "negatives", "colour", "photos"]
IMAGE_EXTENSIONS = (".pgm", ".ppm", ".pam", ".png", ".jpg", ".jpeg")
FIND = "find_ellipses"


def discover(scenes, photos, wanted):
    """[(set, image path, truth path)] in set order, then by name."""
    folders = []
    if scenes:
        for name in sorted(os.listdir(scenes), key=lambda n: (SET_ORDER.index(n)
                                                              if n in SET_ORDER else 99, n)):
            if os.path.isdir(os.path.join(scenes, name)):
                folders.append((name, os.path.join(scenes, name)))
    if photos and os.path.isdir(photos):
        folders.append(("photos", photos))
    images = []
    for set_name, folder in folders:
        if wanted and set_name not in wanted:
            continue
        for file in sorted(os.listdir(folder)):
            stem, ext = os.path.splitext(file)
            truth = os.path.join(folder, stem + ".truth.tsv")
            if ext.lower() in IMAGE_EXTENSIONS and os.path.exists(truth):
                images.append((set_name, os.path.join(folder, file), truth))
    return images


class recorder:
    """Writes one detector's tables and times under OUT/<name>/ and tallies
    its scores per set."""

    def __init__(self, out, name):
        self.name, self.folder, self.tallies = name, os.path.join(out, name), {}
        self.notes = []
        os.makedirs(self.folder, exist_ok=True)
        self.times = open(os.path.join(self.folder, "times.tsv"), "w", encoding="utf-8")
        self.times.write("set\timage\tseconds\tstatus\n")

    def add(self, set_name, image, truth, seconds, text=None, failure=None):
        t = self.tallies.setdefault(set_name, score.tally())
        base = os.path.basename(image)
        stem = os.path.splitext(base)[0]
        detections, problems = [], []
        if failure is None:
            os.makedirs(os.path.join(self.folder, set_name), exist_ok=True)
            with open(os.path.join(self.folder, set_name, stem + ".tsv"), "w",
                      encoding="utf-8") as f:
                f.write(text)
            try:
                detections, problems = tables.read_table(text)
            except (tables.TableError, ValueError) as e:
                failure = f"unreadable table: {e}"
        self.times.write(f"{set_name}\t{base}\t{seconds:.6f}\t{'ok' if failure is None else 'failed'}\n")
        if failure is not None:
            self.notes.append(f"{set_name}/{base}: {failure}")
        t.add(truth, detections, seconds, failed=failure is not None,
              problems=[f"{set_name}/{base} {p}" for p in problems])

    def close(self):
        self.times.close()


def run_find(program, images, rec, timeout):
    for set_name, image, truth_path in images:
        truth, _ = tables.read_table_file(truth_path)
        start = time.perf_counter()
        try:
            done = subprocess.run([program, "-q", image], capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            rec.add(set_name, image, truth, time.perf_counter() - start,
                    failure=f"no answer within {timeout:g} s")
            continue
        except OSError as e:
            rec.add(set_name, image, truth, time.perf_counter() - start,
                    failure=f"cannot run {program}: {e}")
            continue
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            err = done.stderr.decode("utf-8", "replace").strip().split("\n")
            rec.add(set_name, image, truth, seconds,
                    failure=f"exit status {done.returncode}: {err[0] if err else ''}")
            continue
        rec.add(set_name, image, truth, seconds, text=done.stdout.decode("utf-8", "replace"))


def run_yardstick(images, rec):
    yardstick.warm_up()
    for set_name, image, truth_path in images:
        truth, _ = tables.read_table_file(truth_path)
        try:
            ellipses, seconds = yardstick.detect(image)
        except Exception as e:  # an OpenCV error on one image fails that image only
            rec.add(set_name, image, truth, 0.0, failure=str(e))
            continue
        rec.add(set_name, image, truth, seconds, text=tables.table_text(ellipses))


def side_by_side(recs):
    """The one table: set, images, truth, then per detector found %, extra %
    (and count), median centre error, total seconds, then the time ratio of
    the first detector to the second."""
    names = list(recs[0].tallies.keys())
    for r in recs[1:]:
        names += [n for n in r.tallies if n not in names]
    head1 = f"{'':<10} {'':>6} {'':>5}"
    head2 = f"{'set':<10} {'images':>6} {'truth':>5}"
    for r in recs:
        head1 += f" | {r.name:<34}"
        head2 += f" | {'found%':>6} {'extra%(n)':>11} {'err_px':>6} {'time_s':>7}"
    if len(recs) == 2:
        head1 += " |"
        head2 += f" | {'time ratio':>10}"
    lines = [head1, head2]
    totals = [score.tally() for _ in recs]
    for name in names + ["all"]:
        row_t = []
        for i, r in enumerate(recs):
            if name == "all":
                row_t.append(totals[i])
            else:
                t = r.tallies.get(name, score.tally())
                totals[i].merge(t)
                row_t.append(t)
        first = row_t[0]
        line = f"{name:<10} {first.images:>6} {first.required:>5}"
        for t in row_t:
            extra = f"{t.extra_pct():.1f}({t.extra})"
            line += (f" | {score.fmt(t.found_pct(), '.1f'):>6} {extra:>11}"
                     f" {score.fmt(t.median_error(), '.3f'):>6} {t.total_time():>7.3f}")
        if len(recs) == 2:
            other = row_t[1].total_time()
            line += f" | {score.fmt(row_t[0].total_time() / other if other > 0 else None, '.2f'):>10}"
        lines.append(line)
    return lines


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--scenes")
    p.add_argument("--photos")
    p.add_argument("--find", help="the find_ellipses program (none: the yardstick alone)")
    p.add_argument("--out", default="bench-out")
    p.add_argument("--sets", help="comma-separated set names (default all)")
    p.add_argument("--timeout", type=float, default=60.0)
    p.add_argument("--no-yardstick", action="store_true")
    args = p.parse_args(argv[1:])
    wanted = set(args.sets.split(",")) if args.sets else None
    images = discover(args.scenes, args.photos, wanted)
    if not images:
        print("bench.py: no images with truth tables found", file=sys.stderr)
        return 2
    recs = []
    if args.find:
        rec = recorder(args.out, FIND)
        run_find(args.find, images, rec, args.timeout)
        rec.close()
        recs.append(rec)
    else:
        print("find_ellipses: not given, the yardstick runs alone")
    why = "not asked for" if args.no_yardstick else yardstick.available()
    if why:
        print(f"{yardstick.NAME}: {why}; find_ellipses runs alone")
    else:
        rec = recorder(args.out, yardstick.NAME)
        run_yardstick(images, rec)
        rec.close()
        recs.append(rec)
    if not recs:
        return 2
    print("\n".join(side_by_side(recs)))
    print()
    print(f"found: centre within max({score.CENTRE_PX:g} px, {score.CENTRE_OF_MINOR:.0%} of b), "
          f"area within {score.AREA_TOLERANCE:.0%}; ellipses cut by the border are optional; "
          "err_px: median centre error of the found; time_s: total over the set's images")
    status = 0
    for r in recs:
        print()
        print("\n".join(score.report_lines(r.name, r.tallies)))
        problems = [q for t in r.tallies.values() for q in t.problems]
        for note in (r.notes + problems)[:20]:
            print(f"  {note}")
        if len(r.notes) + len(problems) > 20:
            print(f"  ... {len(r.notes) + len(problems) - 20} more")
        if r.name == FIND and (r.notes or problems):
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
