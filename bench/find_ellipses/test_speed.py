"""Tests of the speed benchmark's helpers (run: /usr/bin/python3 -m pytest bench/find_ellipses)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speed  # noqa: E402


@pytest.mark.parametrize("head,pixels", [
    (b"P5\n640 480\n255\n", 640 * 480),
    (b"P5 3 2 255\n", 6),
    (b"P6\n# made by a tool\n# 9 9\n8320 5536\n255\n", 8320 * 5536),
    (b"P5\n12 # width\n7\n255\n", 84),
])
def test_pgm_pixels_reads_the_header_past_comments(tmp_path, head, pixels):
    path = tmp_path / "image.pgm"
    path.write_bytes(head + b"\0" * 16)
    assert speed.pgm_pixels(str(path)) == pixels


def test_pgm_pixels_refuses_other_files(tmp_path):
    path = tmp_path / "image.png"
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 16)
    with pytest.raises(ValueError):
        speed.pgm_pixels(str(path))


def test_run_process_reports_failure_and_timeout(tmp_path):
    with pytest.raises(speed.RunError, match="exit status 3: bad"):
        speed.run_process(["sh", "-c", "echo bad >&2; exit 3"], 10)
    with pytest.raises(speed.RunError, match="no answer within"):
        speed.run_process(["sleep", "5"], 0.2)
    out = tmp_path / "out.txt"
    wall, _, _ = speed.run_process(["echo", "table"], 10, str(out))
    assert out.read_text() == "table\n" and wall >= 0


def test_table_aligns_columns():
    lines = speed.table(["class", "s"], [["photos", "21.100"], ["4096", "0.5"]])
    assert lines == ["class        s", "------  ------", "photos  21.100", "4096       0.5"]
