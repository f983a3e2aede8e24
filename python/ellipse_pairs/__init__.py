"""Ellipse finding by edge-pair Hough transforms, on NumPy arrays.

find_ellipses gives the ellipses of an image as a table in pixels;
draw_ellipses the image with them drawn, as the program's overlay;
read_image an image file through the program's own decoders; canny the edge
image and the gradient pair; vote_centers, vote_area_orient and
vote_center_area the edge-pair votes over a gradient pair. The module
ellipse_pairs.batch runs find_ellipses over many files on a Dask cluster.
See each function's docstring.
"""

from ellipse_pairs._core import (
    __version__,
    canny,
    draw_ellipses,
    edge_images,
    find_ellipses,
    read_image,
    vote_area_orient,
    vote_center_area,
    vote_centers,
    vote_result,
)

__all__ = [
    "canny",
    "draw_ellipses",
    "edge_images",
    "find_ellipses",
    "read_image",
    "vote_area_orient",
    "vote_center_area",
    "vote_centers",
    "vote_result",
]
