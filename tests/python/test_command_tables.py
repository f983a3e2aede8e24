"""find_ellipses' tables over several images as other programs read them:
CSV through Python's csv module, JSON through json, with the names as given
(commas, quotes and blanks in them)."""

import csv
import io
import json

import pytest

from conftest import program, run, write_pnm

COLUMNS = ["cx", "cy", "a", "b", "angle_deg", "area", "score", "edge_votes", "center_votes"]


@pytest.fixture(scope="module")
def two_images(tmp_path_factory, sample, odd_image):
    folder = tmp_path_factory.mktemp("tables")
    names = ['a, "quoted" name.pgm', " odd.pgm"]
    write_pnm(folder / names[0], sample)
    write_pnm(folder / names[1], odd_image)
    return folder, names


def rows_alone(folder, name):
    """The TSV rows of one image's own run, as lists of cells."""
    text = run(program("find_ellipses"), "-q", name, cwd=folder).decode()
    return [line.split("\t") for line in text.splitlines()[1:]]


def test_csv_reads_back_with_the_names_and_values_of_each_images_table(two_images):
    folder, names = two_images
    text = run(program("find_ellipses"), "-q", "--csv", *names, cwd=folder).decode()
    table = list(csv.reader(io.StringIO(text, newline="")))
    assert table[0] == ["image"] + COLUMNS
    want = [[name] + row for name in names for row in rows_alone(folder, name)]
    assert len(want) >= 6
    assert table[1:] == want
    headless = run(program("find_ellipses"), "-q", "--csv", "--no-header", *names,
                   cwd=folder).decode()
    assert list(csv.reader(io.StringIO(headless, newline=""))) == want
    # One image: the columns alone, comma-separated.
    one = run(program("find_ellipses"), "-q", "--csv", names[1], cwd=folder).decode()
    assert list(csv.reader(io.StringIO(one, newline=""))) == [COLUMNS] + rows_alone(folder, names[1])


def test_json_of_several_images_is_one_array_of_rows_naming_their_image(two_images):
    folder, names = two_images
    rows = json.loads(run(program("find_ellipses"), "-q", "--json", *names, cwd=folder))
    want = [(name, row) for name in names for row in rows_alone(folder, name)]
    assert len(rows) == len(want)
    for got, (name, cells) in zip(rows, want):
        assert list(got) == ["image"] + COLUMNS
        assert got["image"] == name
        assert [got[c] for c in COLUMNS] == [float(v) if "." in v else int(v) for v in cells]
