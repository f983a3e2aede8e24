import os
from typing import Callable, Literal, Mapping, NamedTuple, Sequence

import numpy as np
import numpy.typing as npt

__version__: str

class edge_images(NamedTuple):
    edges: npt.NDArray[np.uint8]
    strength: npt.NDArray[np.uint8]
    orientation: npt.NDArray[np.uint8]

class vote_result(NamedTuple):
    grid: npt.NDArray[np.int32]
    peaks: npt.NDArray[np.void]
    threshold: int
    edge_count: int

# The images find_ellipses and draw_ellipses take.
_Image = (
    npt.NDArray[np.uint8] | npt.NDArray[np.uint16] | npt.NDArray[np.float32] | npt.NDArray[np.float64]
)

def find_ellipses(
    image: _Image,
    *,
    sigma: float = 1.0,
    low: float = 0.0,
    high: float = 0.0,
    min_size: float = 8.0,
    max_size: float = 0.0,
    max_results: int = 0,
    min_score: float = 0.3,
    max_ratio: float = 12.0,
    max_guesses: int = 0,
    threads: int = 0,
    progress: Callable[[str, float, float, str], object] | None = None,
    channels: Literal["rgb", "bgr"] = "rgb",
) -> npt.NDArray[np.void]: ...
def draw_ellipses(
    image: _Image,
    rows: npt.NDArray[np.void] | Sequence[Mapping[str, float]],
    *,
    channels: Literal["rgb", "bgr"] = "rgb",
) -> npt.NDArray[np.uint8]: ...
def read_image(path: str | os.PathLike[str], *, colour: bool = False) -> npt.NDArray[np.uint8]: ...
def canny(
    image: npt.NDArray[np.uint8], sigma: float = 1.0, high: int = 255, low: int = 1
) -> edge_images: ...
def vote_centers(
    strength: npt.NDArray[np.uint8],
    orientation: npt.NDArray[np.uint8],
    *,
    y0: float = 0.0,
    y1: float = 1.0,
    ny: int = 100,
    x0: float = 0.0,
    x1: float = 1.0,
    nx: int = 100,
    edges: int = -1,
    threshold: int = 1,
    box_width: int = 25,
    box_height: int = 25,
    max_ratio: float = 500.0,
) -> vote_result: ...
def vote_area_orient(
    strength: npt.NDArray[np.uint8],
    orientation: npt.NDArray[np.uint8],
    *,
    a0: float = 0.0,
    a1: float = 1.0,
    na: int = 100,
    o0: float = -1.5707963267948966,
    o1: float = 1.5707963267948966,
    no: int = 100,
    edges: int = -1,
    threshold: int = 1,
    box_width: int = 25,
    box_height: int = 25,
    max_ratio: float | None = None,
    centers: npt.ArrayLike | None = None,
    center_distance: float | None = None,
) -> vote_result: ...
def vote_center_area(
    strength: npt.NDArray[np.uint8],
    orientation: npt.NDArray[np.uint8],
    *,
    y0: float = 0.0,
    y1: float = 1.0,
    ny: int = 100,
    x0: float = 0.0,
    x1: float = 1.0,
    nx: int = 100,
    a0: float = 0.0,
    a1: float = 1.0,
    na: int = 100,
    edges: int = -1,
    threshold: int = 1,
    box_width: int = 25,
    box_height: int = 25,
    max_ratio: float = 500.0,
) -> vote_result: ...
