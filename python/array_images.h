#pragma once
// The images find_ellipses and draw_ellipses take from Python: NumPy arrays
// of uint8, uint16, float32 or float64, of shape (rows, cols) or (rows,
// cols, 3) in R G B or B G R order, in any memory layout, brought to the
// 8-bit samples the library reads, exactly as the image files are:
//   uint8     as it stands;
//   uint16    v * 255 / 65535, rounded, as the decoders scale 16-bit samples;
//   float     v * 255 in the array's own precision, rounded to the nearest
//             whole number (halves to even), as scikit-image's img_as_ubyte;
//             every value must lie in [0, 1] (NaN is refused);
// and colour made grey by the rounded luma 0.299 R + 0.587 G + 0.114 B.

#include <cstdint>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <string>
#include <vector>

#include "ellipse_pairs/types.h"

namespace array_images {

// An array's shape as NumPy prints it: "(3, 4)", "(5,)".
std::string shape_text(const pybind11::array& a);

// Refuses, with ValueError naming `who`, an array of no rows or columns or
// of more than max_pixels pixels (or sides past the 32-bit range).
void check_extent(const pybind11::array& a, const std::string& who, std::int64_t max_pixels);

enum class sample_kind { u8, u16, f32, f64 };

// A checked image argument: its sizes, sample kind and strides (bytes, as
// NumPy gives them), read once while the GIL is held, and the reference
// that keeps its memory alive.
struct sample_array {
    pybind11::array array;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    int channels = 1;  // 1, or 3
    bool bgr = false;  // colour in B G R order
    sample_kind kind = sample_kind::u8;
    const char* data = nullptr;
    pybind11::ssize_t row_stride = 0, col_stride = 0, channel_stride = 0;
};

// Checks obj: TypeError for anything but a NumPy array of the four dtypes,
// ValueError for another shape, no pixels, more than max_pixels pixels, or
// channels other than "rgb" and "bgr". `name` labels the messages.
sample_array take_samples(pybind11::handle obj, const char* name, const std::string& channels,
                          std::int64_t max_pixels);

// The grey rows x cols bytes of a checked image, without gaps: the array
// itself when it is uint8 grey in C order, else gathered into buffer.
// Touches no Python object, so it runs without the GIL; throws
// pybind11::value_error for a float sample outside [0, 1] or NaN.
ellipse_pairs::image_view grey_bytes(const sample_array& im, std::vector<std::uint8_t>& buffer);

// The same image as rows x cols x 3 bytes of R G B (grey in all three).
// Without the GIL, like grey_bytes.
std::vector<std::uint8_t> rgb_bytes(const sample_array& im);

}  // namespace array_images
