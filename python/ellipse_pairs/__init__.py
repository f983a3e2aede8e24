"""Ellipse finding by edge-pair Hough transforms, on NumPy arrays.

find_ellipses gives the ellipses of an image as a table in pixels; canny the
edge image and the gradient pair; vote_centers, vote_area_orient and
vote_center_area the edge-pair votes over a gradient pair. See each
function's docstring.
"""

from ellipse_pairs._core import (
    __version__,
    canny,
    edge_images,
    find_ellipses,
    vote_area_orient,
    vote_center_area,
    vote_centers,
    vote_result,
)

__all__ = [
    "canny",
    "edge_images",
    "find_ellipses",
    "vote_area_orient",
    "vote_center_area",
    "vote_centers",
    "vote_result",
]
