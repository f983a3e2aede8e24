/*
 * Turns NumPy arrays into the 8-bit grey or RGB rasters that the ellipse code takes. An array is
 * first checked and described as a data pointer, byte strides, sample kind and channel order; the
 * two converters then walk that description pixel by pixel. Any sample kind is scaled to 0..255 on
 * the way, and unsuitable input is reported as a Python TypeError or ValueError. A description
 * keeps its array alive, and a grey view may point straight into that array.
 */
#include "array_images.h"

#include <cmath>
#include <cstring>

#include "common/view_rows.h"

namespace py = pybind11;

namespace array_images {

// Follows Python's tuple notation, so one dimension gives "(5,)" and three give "(480, 640, 3)".
std::string shape_text(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t k = 0; k < a.ndim(); ++k)
        s += (k > 0 ? ", " : "") + std::to_string(a.shape(k));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// The array must have at least two dimensions. Refusing zero extents first also keeps the division
// below from dividing by zero.
void check_extent(const py::array& a, const std::string& who, std::int64_t max_pixels) {
    if (a.shape(0) == 0 || a.shape(1) == 0)
        throw py::value_error(who + " is empty: shape " + shape_text(a));
    // Dividing avoids a product that could overflow: with max_pixels 100 and 3 columns the limit
    // is 100 / 3 = 33 rows, so 34 rows are refused.
    if (a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX || a.shape(0) > max_pixels / a.shape(1))
        throw py::value_error(who + " of shape " + shape_text(a) + " has more than " +
                              std::to_string(max_pixels) + " pixels");
}

namespace {

// v * 255 / 65535, rounded: the decoders' scaling of a 16-bit sample.
std::uint8_t from_16_bits(std::uint16_t v) {
    // Adding 32767, half the divisor, rounds to nearest: 128 gives 65407 / 65535 = 0 and 129 gives
    // 65662 / 65535 = 1. The largest sum, 16744192, fits 32 bits and gives 255.
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255 + 32767) / 65535);
}

// v * 255 in the sample's own precision, to the nearest whole number,
// halves to even (the default rounding mode: nearbyint).
template <class Float>
std::uint8_t from_float(Float v) {
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too.
    if (!(v >= Float(0) && v <= Float(1)))
        throw py::value_error("image: a float sample of " + std::to_string(static_cast<double>(v)) +
                              " lies outside [0, 1] (float images hold 0 to 1; NaN is refused)");
    // 0.5 becomes 127.5 and rounds to the even 128.
    return static_cast<std::uint8_t>(std::nearbyint(v * Float(255)));
}

// The 8-bit value of the sample at p.
std::uint8_t sample_at(const char* p, sample_kind kind) {
    switch (kind) {
        case sample_kind::u8:
            return static_cast<std::uint8_t>(*p);
        case sample_kind::u16: {
            std::uint16_t v;
            // Copied bytewise because a NumPy array may hold samples at unaligned addresses.
            std::memcpy(&v, p, sizeof v);
            return from_16_bits(v);
        }
        case sample_kind::f32: {
            float v;
            std::memcpy(&v, p, sizeof v);
            return from_float(v);
        }
        case sample_kind::f64: {
            double v;
            std::memcpy(&v, p, sizeof v);
            return from_float(v);
        }
    }
    return 0;
}

// Calls put(r, g, b) for each pixel, row after row (grey: r = g = b).
template <class Put>
void each_pixel(const sample_array& im, Put put) {
    // Byte offsets within a pixel; green is in the middle for both orders. Packed 8-bit BGR has
    // red at 2 and blue at 0.
    const py::ssize_t red = im.bgr ? 2 * im.channel_stride : 0;
    const py::ssize_t blue = im.bgr ? 0 : 2 * im.channel_stride;
    for (std::int32_t r = 0; r < im.rows; ++r) {
        // Strides count bytes and may be negative, as in a flipped NumPy view, so pixels must be
        // reached through them and not by assuming packed rows.
        const char* row = im.data + r * im.row_stride;
        for (std::int32_t c = 0; c < im.cols; ++c) {
            const char* p = row + c * im.col_stride;
            if (im.channels == 1) {
                const std::uint8_t v = sample_at(p, im.kind);
                put(v, v, v);
            } else {
                put(sample_at(p + red, im.kind), sample_at(p + im.channel_stride, im.kind),
                    sample_at(p + blue, im.kind));
            }
        }
    }
}

}  // namespace

sample_array take_samples(py::handle obj, const char* name, const std::string& channels,
                          std::int64_t max_pixels) {
    const std::string who = name;
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(who +
                             " must be a NumPy array of dtype uint8, uint16, float32 or "
                             "float64, not " +
                             std::string(py::str(py::type::of(obj).attr("__name__"))));
    if (channels != "rgb" && channels != "bgr")
        throw py::value_error("channels must be \"rgb\" or \"bgr\", not \"" + channels + "\"");
    sample_array im;
    // Holds a reference of its own, which keeps the samples behind im.data alive as long as im
    // exists.
    im.array = py::reinterpret_borrow<py::array>(obj);
    const py::array& a = im.array;
    // array_t's check compares dtypes by equivalence, so any spelling (a
    // byte order, a character code) of each passes.
    if (py::isinstance<py::array_t<std::uint8_t>>(obj))
        im.kind = sample_kind::u8;
    else if (py::isinstance<py::array_t<std::uint16_t>>(obj) &&
             a.dtype().attr("isnative").cast<bool>())
        im.kind = sample_kind::u16;
    else if (py::isinstance<py::array_t<float>>(obj) && a.dtype().attr("isnative").cast<bool>())
        im.kind = sample_kind::f32;
    else if (py::isinstance<py::array_t<double>>(obj) && a.dtype().attr("isnative").cast<bool>())
        im.kind = sample_kind::f64;
    else
        throw py::type_error(who +
                             " must be of dtype uint8, uint16, float32 or float64 in the "
                             "machine's byte order, not " +
                             std::string(py::str(a.dtype())));
    const bool grey = a.ndim() == 2;
    const bool colour = a.ndim() == 3 && a.shape(2) == 3;
    if (!grey && !colour)
        throw py::value_error(who +
                              " must be 2-D (rows, cols) or 3-D (rows, cols, 3), not of shape " +
                              shape_text(a));
    // Must follow the dimension test, since it reads the first two extents; it also makes the
    // casts to 32 bits below lossless.
    check_extent(a, who, max_pixels);
    im.rows = static_cast<std::int32_t>(a.shape(0));
    im.cols = static_cast<std::int32_t>(a.shape(1));
    im.channels = colour ? 3 : 1;
    im.bgr = colour && channels == "bgr";
    im.data = static_cast<const char*>(a.data());
    im.row_stride = a.strides(0);
    im.col_stride = a.strides(1);
    im.channel_stride = colour ? a.strides(2) : 0;
    return im;
}

// The result points either into the array or into buffer, so both im and buffer must outlive it,
// and buffer must not be resized meanwhile.
ellipse_pairs::image_view grey_bytes(const sample_array& im, std::vector<std::uint8_t>& buffer) {
    // Only packed 8-bit grey is used in place. A slice 320 columns wide from a 640-column array
    // keeps a row stride of 640 and is therefore copied.
    if (im.kind == sample_kind::u8 && im.channels == 1 && im.col_stride == 1 &&
        im.row_stride == im.cols)
        return {reinterpret_cast<const std::uint8_t*>(im.data), im.rows, im.cols};
    buffer.resize(static_cast<std::size_t>(im.rows) * static_cast<std::size_t>(im.cols));
    std::uint8_t* out = buffer.data();
    each_pixel(im, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        *out++ = im.channels == 3 ? luma_of(r, g, b) : r;
    });
    return {buffer.data(), im.rows, im.cols};
}

// The output is packed in R, G, B order whatever the input order was; a grey sample is repeated
// three times.
std::vector<std::uint8_t> rgb_bytes(const sample_array& im) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(im.rows) *
                                  static_cast<std::size_t>(im.cols) * 3);
    std::uint8_t* p = out.data();
    each_pixel(im, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        *p++ = r;
        *p++ = g;
        *p++ = b;
    });
    return out;
}

}  // namespace array_images
