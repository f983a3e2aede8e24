"""Tests of the benchmark harness in bench/find_ellipses: the scorer's
matching rules, the table reader, the yardstick's conversion, and whole runs
of bench.py on generated scenes with stand-in programs."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, "..", "..", "bench", "find_ellipses")
sys.path.insert(0, HARNESS)
import score  # noqa: E402
import tables  # noqa: E402
import yardstick  # noqa: E402


def ellipse(cx, cy, a, b, inside=True, area=None):
    return {"cx": cx, "cy": cy, "a": a, "b": b, "angle_deg": 0.0,
            "area": math.pi * a * b if area is None else area, "inside": inside}


class matching(unittest.TestCase):
    def test_centre_and_area_tolerances(self):
        # A truth of b = 10 allows 2 px (5% of b is 0.5); one of b = 100
        # allows 5 px. Areas within 15% either way.
        small, big = ellipse(50, 50, 20, 10), ellipse(500, 500, 150, 100)
        cases = [
            ("1.9 px off", small, ellipse(51.9, 50, 20, 10), True),
            ("2.1 px off", small, ellipse(50, 52.1, 20, 10), False),
            ("4.9 px off a large one", big, ellipse(503, 503.9, 150, 100), True),
            ("5.1 px off a large one", big, ellipse(505.1, 500, 150, 100), False),
            ("area 14% over", small, ellipse(50, 50, 20, 10, area=1.14 * small["area"]), True),
            ("area 16% over", small, ellipse(50, 50, 20, 10, area=1.16 * small["area"]), False),
            ("area 16% under", small, ellipse(50, 50, 20, 10, area=0.84 * small["area"]), False),
        ]
        for name, truth, det, found in cases:
            with self.subTest(name):
                m = score.match_image([truth], [det])
                self.assertEqual(len(m["pairs"]), 1 if found else 0)
                self.assertEqual(m["extra"], 0 if found else 1)
                self.assertEqual(m["missed"], 0 if found else 1)

    def test_one_to_one_closest_first(self):
        # Two detections near one truth: the closer is found, the other extra.
        t = [ellipse(10, 10, 8, 6)]
        m = score.match_image(t, [ellipse(11.5, 10, 8, 6), ellipse(10.5, 10, 8, 6)])
        self.assertEqual([(p[0], p[1]) for p in m["pairs"]], [(0, 1)])
        self.assertAlmostEqual(m["pairs"][0][2], 0.5)
        self.assertEqual(m["extra"], 1)
        # Two truths 1.5 px apart and two detections: each goes to its nearest.
        t = [ellipse(10, 10, 8, 6), ellipse(11.5, 10, 8, 6)]
        m = score.match_image(t, [ellipse(11.4, 10, 8, 6), ellipse(10.2, 10, 8, 6)])
        self.assertEqual(sorted((p[0], p[1]) for p in m["pairs"]), [(0, 1), (1, 0)])

    def test_ellipses_cut_by_the_border_are_optional(self):
        cut = ellipse(0, 30, 10, 5, inside=False)
        m = score.match_image([cut], [ellipse(0.5, 30, 10, 5)])
        self.assertEqual((len(m["pairs"]), m["optional_found"], m["missed"], m["extra"]),
                         (0, 1, 0, 0))
        m = score.match_image([cut], [])
        self.assertEqual((m["optional_found"], m["missed"]), (0, 0))

    def test_tally_reports_rates_medians_and_failures(self):
        t = score.tally()
        truth = [ellipse(10, 10, 5, 5), ellipse(40, 40, 5, 5), ellipse(70, 70, 5, 5)]
        t.add(truth, [ellipse(10.1, 10, 5, 5), ellipse(40, 40.3, 5, 5),
                      ellipse(70, 71, 5, 5, area=1.1 * truth[2]["area"]), ellipse(90, 10, 4, 4)], 0.5)
        t.add([ellipse(10, 10, 5, 5)], [], 1.5, failed=True)
        self.assertEqual((t.images, t.required, t.found, t.extra, t.rows, t.failures),
                         (2, 4, 3, 1, 4, 1))
        self.assertAlmostEqual(t.found_pct(), 75.0)
        self.assertAlmostEqual(t.extra_pct(), 25.0)
        self.assertAlmostEqual(t.median_error(), 0.3)
        self.assertAlmostEqual(t.median_area_error(), 0.0)
        self.assertAlmostEqual(t.mean_time(), 1.0)


class table_reading(unittest.TestCase):
    def test_columns_by_name_in_tsv_and_json(self):
        tsv = "score\tangle_deg\tb\ta\tcy\tcx\tvotes\n0.9\t10\t2\t3\t5\t4\t17\n"
        json_text = '[{"cx": 4, "cy": 5, "a": 3, "b": 2, "angle_deg": 10, "score": 0.9}]'
        for name, text in (("tsv", tsv), ("json", json_text)):
            with self.subTest(name):
                rows, problems = tables.read_table(text)
                self.assertEqual(problems, [])
                self.assertEqual([(r["cx"], r["cy"], r["a"], r["b"], r["angle_deg"]) for r in rows],
                                 [(4.0, 5.0, 3.0, 2.0, 10.0)])
                self.assertAlmostEqual(rows[0]["area"], 6 * math.pi)

    def test_header_only_and_comments(self):
        self.assertEqual(tables.read_table("cx\tcy\ta\tb\tangle_deg\n"), ([], []))
        self.assertEqual(tables.read_table("[]"), ([], []))
        rows, _ = tables.read_table("# measured by hand\ncx\tcy\ta\tb\tangle_deg\tinside\n"
                                    "1\t2\t3\t3\t0\t0\n")
        self.assertFalse(rows[0]["inside"])

    def test_unreadable_tables(self):
        for name, text in (("empty", ""), ("missing column", "cx\tcy\ta\tb\n1\t2\t3\t4\n"),
                           ("ragged row", "cx\tcy\ta\tb\tangle_deg\n1\t2\t3\n")):
            with self.subTest(name):
                self.assertRaises(tables.TableError, tables.read_table, text)

    def test_rows_breaking_the_conventions(self):
        head = "cx\tcy\ta\tb\tangle_deg\tarea\tscore\n"
        cases = [
            ("a < b", "1\t1\t2\t3\t0\t18.849556\t0.5", "a >= b > 0"),
            ("angle -90", "1\t1\t3\t2\t-90\t18.849556\t0.5", "outside (-90, 90]"),
            ("area not pi a b", "1\t1\t3\t2\t0\t6\t0.5", "is not pi a b"),
            ("score 1.5", "1\t1\t3\t2\t0\t18.849556\t1.5", "score"),
            ("not a number", "1\tx\t3\t2\t0\t18.849556\t0.5", "not a number"),
            ("nan", "1\tnan\t3\t2\t0\t18.849556\t0.5", "not finite"),
        ]
        for name, row, message in cases:
            with self.subTest(name):
                _, problems = tables.read_table(head + row + "\n")
                self.assertEqual(len(problems), 1)
                self.assertIn(message, problems[0])


class yardstick_conversion(unittest.TestCase):
    def test_rows_become_the_table_conventions(self):
        # (cx, cy, r, A, B, theta): A lies along theta and may be the shorter.
        cases = [
            ("circle", (5, 6, 7, 0, 0, 0), (5, 6, 7, 7, 0)),
            ("A the major", (5, 6, 0, 9, 4, 33.8), (5, 6, 9, 4, 33.8)),
            ("A the minor", (245, 234.8, 0, 129, 164.4, -9.6), (245, 234.8, 164.4, 129, 80.4)),
            ("A the minor, wrapping", (1, 2, 0, 3, 8, 50), (1, 2, 8, 3, -40)),
        ]
        for name, row, (cx, cy, a, b, angle) in cases:
            with self.subTest(name):
                e = yardstick.from_edge_drawing(row)
                for key, value in (("cx", cx), ("cy", cy), ("a", a), ("b", b),
                                   ("angle_deg", angle)):
                    self.assertAlmostEqual(e[key], value)
                self.assertAlmostEqual(e["area"], math.pi * a * b)


@unittest.skipIf(yardstick.available() is not None, "OpenCV's EdgeDrawing is not installed")
class yardstick_on_a_generated_image(unittest.TestCase):
    def test_converted_rows_agree_with_the_truth(self):
        # clear_00 of seed 1 holds three well-separated ellipses of axis
        # ratios 1.3 to 3.3: a swapped axis or an angle off by 90 degrees
        # would show at once.
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([os.environ["MAKE_SCENES"], "clear", d, "1"], check=True)
            truth, _ = tables.read_table_file(os.path.join(d, "clear_00.truth.tsv"))
            found, _ = yardstick.detect(os.path.join(d, "clear_00.pgm"))
        m = score.match_image(truth, found)
        self.assertEqual(len(m["pairs"]), len(truth))
        for ti, di, dist, _ in m["pairs"]:
            t, e = truth[ti], found[di]
            self.assertLess(dist, 0.5)
            self.assertAlmostEqual(e["a"] / t["a"], 1.0, delta=0.04)
            self.assertAlmostEqual(e["b"] / t["b"], 1.0, delta=0.04)
            self.assertLess(abs(tables.normal_angle(e["angle_deg"] - t["angle_deg"])), 2.0)


class whole_run(unittest.TestCase):
    """bench.py on the crowded set (it has optional ellipses), with
    stand-ins for find_ellipses, without the yardstick."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.scenes = os.path.join(cls.dir.name, "scenes")
        subprocess.run([os.environ["MAKE_SCENES"], "crowded",
                        os.path.join(cls.scenes, "crowded"), "5"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def bench(self, program):
        return subprocess.run(
            [sys.executable, os.path.join(HARNESS, "bench.py"), "--scenes", self.scenes,
             "--find", program, "--no-yardstick", "--out", os.path.join(self.dir.name, "runs")],
            capture_output=True, text=True)

    def test_the_truth_scores_all_found_nothing_extra(self):
        r = self.bench(os.path.join(HERE, "truth_echo.py"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        line = next(x for x in r.stdout.split("\n") if x.startswith("crowded"))
        fields = line.split("|")[1].split()
        self.assertEqual(fields[:3], ["100.0", "0.0(0)", "0.000"])

    def test_a_failing_program_is_reported_not_scored_as_empty(self):
        r = self.bench("/bin/false")
        self.assertEqual(r.returncode, 1)
        self.assertIn("crowded/crowded_00.pgm: exit status 1", r.stdout)
        report = next(x for x in r.stdout.split("\n")
                      if x.startswith("crowded") and len(x.split()) > 10)
        self.assertEqual(report.split()[-2], "24")  # failed images


if __name__ == "__main__":
    unittest.main()
