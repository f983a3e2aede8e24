"""What every function takes as an image: uint8 arrays of the right shape in
any memory layout, read in place or gathered with the same result, and a
clear TypeError or ValueError for everything else."""

import numpy as np
import pytest

import ellipse_pairs as ep


# Each function with one array argument; the votes get it as both images of
# the gradient pair, and once as the orientation alone.
FUNCTIONS = {
    "find_ellipses": ep.find_ellipses,
    "canny": ep.canny,
    "vote_centers": lambda a: ep.vote_centers(a, a, box_width=10, box_height=10),
    "vote_area_orient": lambda a: ep.vote_area_orient(a, a),
    "vote_center_area": lambda a: ep.vote_center_area(a, a, ny=10, nx=10, na=10),
    "orientation_only": lambda a: ep.vote_centers(np.zeros((8, 8), np.uint8), a),
}

# (what, array or object, the error): the same for every function.
REFUSED = [
    ("int8", np.zeros((8, 8), np.int8), TypeError),
    ("int32", np.zeros((8, 8), np.int32), TypeError),
    ("float16", np.zeros((8, 8), np.float16), TypeError),
    ("bool", np.zeros((8, 8), bool), TypeError),
    ("a list", [[0] * 8] * 8, TypeError),
    ("bytes", bytes(64), TypeError),
    ("None", None, TypeError),
    ("0-d", np.uint8(7), TypeError),
    ("0-d array", np.array(7, np.uint8), ValueError),
    ("1-D", np.zeros(64, np.uint8), ValueError),
    ("3-D of 2 channels", np.zeros((8, 8, 2), np.uint8), ValueError),
    ("3-D of 4 channels", np.zeros((8, 8, 4), np.uint8), ValueError),
    ("4-D", np.zeros((2, 8, 8, 3), np.uint8), ValueError),
    ("no rows", np.zeros((0, 8), np.uint8), ValueError),
    ("no columns", np.zeros((8, 0), np.uint8), ValueError),
    ("empty colour", np.zeros((0, 0, 3), np.uint8), ValueError),
]


@pytest.mark.parametrize("function", FUNCTIONS.values(), ids=FUNCTIONS.keys())
@pytest.mark.parametrize("what, array, error", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused(function, what, array, error):
    with pytest.raises(error):
        function(array)


@pytest.mark.parametrize("function", [ep.canny, FUNCTIONS["vote_centers"]],
                         ids=["canny", "vote_centers"])
def test_colour_and_other_dtypes_only_for_find_ellipses(function):
    with pytest.raises(ValueError, match="2-D"):
        function(np.zeros((8, 8, 3), np.uint8))
    for dtype in (np.uint16, np.float32, np.float64):
        with pytest.raises(TypeError, match="uint8"):
            function(np.zeros((8, 8), dtype))


def test_messages_name_the_problem():
    with pytest.raises(TypeError, match="dtype uint8, not float32"):
        ep.canny(np.zeros((8, 8), np.float32))
    with pytest.raises(TypeError, match="uint8, uint16, float32 or float64.*not int16"):
        ep.find_ellipses(np.zeros((8, 8), np.int16))
    with pytest.raises(TypeError, match="NumPy array"):
        ep.find_ellipses([[1, 2], [3, 4]])
    # A NumPy scalar has a dtype but is no array.
    with pytest.raises(TypeError, match="not a NumPy scalar of dtype uint8"):
        ep.canny(np.uint8(7))
    with pytest.raises(ValueError, match=r"empty: shape \(0, 8\)"):
        ep.canny(np.zeros((0, 8), np.uint8))
    with pytest.raises(ValueError, match=r"\(8, 8, 2\)"):
        ep.find_ellipses(np.zeros((8, 8, 2), np.uint8))


@pytest.fixture(scope="module")
def scene(sample):
    """The sample and a colour version of it (a different tint per channel)."""
    rgb = np.stack([sample, 255 - sample, sample // 2 + 60], axis=-1)
    return sample, rgb


def views(image):
    """Views of image that are not C-contiguous rows, with their contiguous
    equivalents: strided slices, a transpose, negative steps, Fortran order,
    a broadcast (zero stride, read-only) and a read-only buffer."""
    grey = image if image.ndim == 2 else image[..., 0]
    yield image[3:200:2, 5::3]
    yield image[::-1, ::-1]
    yield np.swapaxes(image, 0, 1)
    yield np.asfortranarray(image)
    yield np.broadcast_to(grey[40:41, :], (50, grey.shape[1]))
    read_only = np.frombuffer(np.ascontiguousarray(image).tobytes(), np.uint8).reshape(image.shape)
    yield read_only


def test_layouts_read_the_same_pixels(scene):
    grey, rgb = scene
    for view in views(grey):
        copy = np.ascontiguousarray(view)
        assert ep.find_ellipses(view).tobytes() == ep.find_ellipses(copy).tobytes()
        for mine, theirs in zip(ep.canny(view, sigma=1.2, high=60, low=20),
                                ep.canny(copy, sigma=1.2, high=60, low=20)):
            assert np.array_equal(mine, theirs)
        a, b = ep.vote_centers(view, view), ep.vote_centers(copy, copy)
        assert np.array_equal(a.grid, b.grid) and a.peaks.tobytes() == b.peaks.tobytes()
    for view in [rgb[::-1], rgb[:, ::2], rgb[..., ::-1], np.moveaxis(np.moveaxis(rgb, 2, 0).copy(), 0, 2)]:
        copy = np.ascontiguousarray(view)
        assert ep.find_ellipses(view).tobytes() == ep.find_ellipses(copy).tobytes()


def test_inputs_are_left_as_they_were(scene):
    grey, rgb = scene
    before = grey.copy(), rgb.copy()
    ep.find_ellipses(grey)
    ep.find_ellipses(rgb)
    ep.canny(grey)
    ep.vote_center_area(grey, grey, ny=10, nx=10, na=10)
    assert np.array_equal(before[0], grey) and np.array_equal(before[1], rgb)


def test_any_spelling_of_uint8(sample):
    same = sample.astype(np.dtype(">u1"))
    assert ep.find_ellipses(same).tobytes() == ep.find_ellipses(sample).tobytes()


def test_subclasses_of_ndarray(sample):
    masked = np.ma.masked_array(sample, mask=np.zeros_like(sample, bool))
    assert ep.find_ellipses(masked).tobytes() == ep.find_ellipses(sample).tobytes()


def test_sizes_beyond_the_limits():
    # Zero-stride views of that size hold one byte, so nothing large is made.
    with pytest.raises(ValueError, match="more than 268435456 pixels"):
        ep.find_ellipses(np.broadcast_to(np.uint8(0), (2**14 + 1, 2**14)))
    with pytest.raises(ValueError, match="more than 2147483647 pixels"):
        ep.canny(np.broadcast_to(np.uint8(0), (2**16, 2**15)))
    with pytest.raises(ValueError, match="more than 2147483647 pixels"):
        ep.canny(np.broadcast_to(np.uint8(0), (1, 2**31)))
