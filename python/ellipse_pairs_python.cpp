// The extension part of the Python package ellipse_pairs (ellipse_pairs._core):
// the edge detector, the three edge-pair votes, find_ellipses, its overlay
// and the image files on NumPy arrays. This file and array_images.cpp (the
// dtypes find_ellipses and draw_ellipses take) are the adapter over
// pybind11; they turn arrays into the library's image views and the
// library's results into arrays, and hold nothing of the method.
//
// Inputs: a C-order uint8 array (rows of bytes without gaps) is read in
// place; any other layout (a slice with a step, a transpose, a negative or
// zero stride) is gathered into a new buffer first, with the same result.
// Outputs: images and vote grids are new arrays that take over the
// library's vectors without a copy; tables are structured arrays.
//
// Every call releases the GIL while the library works, so that threads run
// several images at once. The input arrays stay referenced, not copied, for
// that time: a caller that writes into one from another thread meanwhile
// gets the results of a mix, as with any NumPy function that releases the
// GIL. Errors: bad array types raise TypeError, bad shapes and settings
// ValueError (the library's std::invalid_argument), memory that cannot be
// had MemoryError.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "array_images.h"
#include "ellipse_pairs/ellipse_pairs.h"
#include "ellipse_pairs/find_ellipses.h"
#include "find_front/overlay.h"
#include "image_io/image_io.h"

namespace py = pybind11;
namespace ep = ellipse_pairs;

namespace {

// ---- Arrays in ---------------------------------------------------------

using array_images::shape_text;

// A checked uint8 image argument: its sizes and strides (in bytes, as NumPy
// gives them), read once while the GIL is held, and the reference that keeps
// its memory alive.
struct byte_image {
    // Holding this reference means a byte_image has to be built and destroyed with the GIL held,
    // since both change a Python reference count. The functions below therefore keep it outside
    // the block that releases the GIL.
    py::array array;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t channels = 1;  // 1, or 3 for R G B
    // Address of pixel (0, 0), which is not the lowest address of the memory when a stride is
    // negative. For a[::-1] of a gap-free 4 x 5 array it points at the fourth row in memory, and
    // row_stride is -5.
    const std::uint8_t* data = nullptr;
    // Signed, and added as it stands: a negative stride walks backwards, and a stride of 0 (a
    // broadcast array) reads the same bytes again.
    py::ssize_t row_stride = 0;
    py::ssize_t col_stride = 0;
    // Distance from one colour sample to the next within a pixel; 0 for a grey image, where
    // grey_view does not read it.
    py::ssize_t channel_stride = 0;
    // Decided once in take_image, while the array's flags may be read, so that grey_view can
    // choose its path without a Python object.
    bool in_place = false;  // grey and C order: the library reads the array itself
};

// What obj is, for a message: its type's name, and for a NumPy scalar
// (which is no array, though it has a dtype) that and its dtype.
std::string kind_of(py::handle obj) {
    // numpy.generic is the base class of NumPy's scalar types. Without this case numpy.uint8(5)
    // would be named by its type, and the message would read "must be a NumPy array of dtype
    // uint8, not uint8".
    if (py::isinstance(obj, py::module_::import("numpy").attr("generic")))
        return "a NumPy scalar of dtype " + std::string(py::str(obj.attr("dtype"))) +
               " (an array of shape (rows, cols) is an image)";
    // Anything else goes by its bare type name, so a nested list is reported as "list".
    return std::string(py::str(py::type::of(obj).attr("__name__")));
}

// Checks that obj is a NumPy uint8 array of shape (rows, cols), or (rows,
// cols, 3) when colour is allowed, with no side of 0 and at most max_pixels
// pixels. TypeError for anything but a uint8 array, ValueError for a shape
// or size out of range; `name` labels the messages.
byte_image take_image(py::handle obj, const char* name, bool colour, std::int64_t max_pixels) {
    const std::string who = name;
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(who + " must be a NumPy array of dtype uint8, not " + kind_of(obj));
    // array_t's check compares dtypes by equivalence, so any spelling of
    // uint8 passes and nothing else does.
    if (!py::isinstance<py::array_t<std::uint8_t>>(obj)) {
        // The object is known to be an array by now, so it is borrowed as one without conversion,
        // just to read its dtype for the message.
        const auto a = py::reinterpret_borrow<py::array>(obj);
        throw py::type_error(who + " must be of dtype uint8, not " +
                             std::string(py::str(a.dtype())) +
                             " (scale it to 0..255 and convert it with .astype(numpy.uint8))");
    }
    byte_image im;
    // Borrowing adds a reference and converts nothing, so the pointer and strides read below
    // describe the caller's own memory. Both type checks have to come first, because
    // reinterpret_borrow itself tests nothing.
    im.array = py::reinterpret_borrow<py::array>(obj);
    const py::array& a = im.array;
    const bool grey = a.ndim() == 2;
    // The order of the tests matters: shape(2) throws an index error on an array of fewer than
    // three dimensions, so ndim is compared first. A last side of 4, as in an image with an alpha
    // channel, fails here and is refused below.
    const bool rgb = colour && a.ndim() == 3 && a.shape(2) == 3;
    if (!grey && !rgb)
        throw py::value_error(
            who + " must be 2-D (rows, cols)" +
            (colour ? std::string(" or 3-D (rows, cols, 3) in R G B order") : "") +
            ", not of shape " + shape_text(a));
    // Has to run before the two casts that follow: it refuses sides past the 32-bit range, which
    // the casts would otherwise cut to a wrong number of rows or columns. It also refuses empty
    // arrays, so the code after it may count on at least one pixel.
    array_images::check_extent(a, who, max_pixels);
    im.rows = static_cast<std::int32_t>(a.shape(0));
    im.cols = static_cast<std::int32_t>(a.shape(1));
    im.channels = rgb ? 3 : 1;
    im.data = static_cast<const std::uint8_t*>(a.data());
    // NumPy gives strides in bytes, and a uint8 sample is one byte, so they can be added to the
    // data pointer without scaling.
    im.row_stride = a.strides(0);
    im.col_stride = a.strides(1);
    // strides(2) exists for a 3-D array alone and would throw for a grey one, hence the choice.
    im.channel_stride = rgb ? a.strides(2) : 0;
    // An image_view is built from a pointer and two sizes and has no room for a stride, so nothing
    // but gap-free C order can be read in place. Colour is excluded even in C order, because it
    // still has to be turned into grey.
    im.in_place = grey && (a.flags() & py::array::c_style) != 0;
    return im;
}

// The grey rows x cols bytes of a checked image, row after row: the array
// itself when it is laid out so, else gathered into buffer (colour by the
// luma weights, rounded, as image files are read). Touches no Python
// object, so it runs without the GIL.
ep::image_view grey_view(const byte_image& im, std::vector<std::uint8_t>& buffer) {
    // In this case buffer is left as it was, and the view borrows the array's memory, so im must
    // outlive the view.
    if (im.in_place)
        return {im.data, im.rows, im.cols};
    // One byte a pixel, whatever the channels. A failed allocation throws std::bad_alloc, which
    // pybind11 turns into MemoryError.
    buffer.resize(static_cast<std::size_t>(im.rows) * static_cast<std::size_t>(im.cols));
    std::uint8_t* out = buffer.data();
    for (std::int32_t r = 0; r < im.rows; ++r) {
        // The start of the row is computed from the strides and not from the end of the previous
        // row, which is what lets gaps, transposes and reversals work. The transpose of a gap-free
        // 2 x 3 array has shape (3, 2), row_stride 1 and col_stride 3, so its pixel (2, 1) is byte
        // 2 * 1 + 1 * 3 = 5, the last one.
        const std::uint8_t* row = im.data + r * im.row_stride;
        for (std::int32_t c = 0; c < im.cols; ++c) {
            // p is the pixel's first sample. The other two colours lie one and two channel strides
            // further on, and need not be neighbours in memory.
            const std::uint8_t* p = row + c * im.col_stride;
            *out++ =
                im.channels == 3 ? luma(p[0], p[im.channel_stride], p[2 * im.channel_stride]) : *p;
        }
    }
    // This view points into buffer, so the caller must keep the vector alive and unresized for as
    // long as the view is in use.
    return {buffer.data(), im.rows, im.cols};
}

// A gradient pair argument: two grey images of one shape.
struct gradient_arrays {
    // Both members are filled by take_gradients, which also makes sure that their shapes agree.
    byte_image strength;
    byte_image orientation;
    // The buffers stay empty until view() runs, and also afterwards for an image that is read in
    // place. They are members so that the views handed to the library have an owner that lives as
    // long as the arrays do.
    std::vector<std::uint8_t> strength_buffer;
    std::vector<std::uint8_t> orientation_buffer;

    // Without the GIL, like grey_view.
    ep::gradient_view view() {
        // The view takes orientation first and strength second, the reverse of the members here
        // and of the Python arguments. Both are image_views, so a swap would compile and vote on
        // the wrong bytes. The result borrows from this object, which must outlive it.
        return {grey_view(orientation, orientation_buffer), grey_view(strength, strength_buffer)};
    }
};

// Checks the two arguments one after the other, strength first, so an error names the first one
// that fails; the shapes are compared when both have passed. The pixel limit is INT32_MAX, so a
// pixel count fits the library's 32-bit integers.
gradient_arrays take_gradients(py::handle strength, py::handle orientation) {
    gradient_arrays g{take_image(strength, "strength", false, INT32_MAX),
                      take_image(orientation, "orientation", false, INT32_MAX),
                      {},
                      {}};
    // The sizes alone must agree. The memory layouts may differ, since grey_view treats each image
    // by its own strides.
    if (g.strength.rows != g.orientation.rows || g.strength.cols != g.orientation.cols)
        throw py::value_error("strength of shape " + shape_text(g.strength.array) +
                              " and orientation of shape " + shape_text(g.orientation.array) +
                              " differ");
    return g;
}

// A Python integer setting as the library's signed 32-bit one; ValueError
// beyond that range, so that no large value wraps round into a valid one.
std::int32_t int32_setting(std::int64_t v, const char* name) {
    // Taking the value as 64 bits first is what makes the test possible. 2**32 + 5 arrives here
    // whole and is refused, where a plain cast would have turned it into 5.
    if (v < INT32_MIN || v > INT32_MAX)
        throw py::value_error(std::string(name) + " = " + std::to_string(v) +
                              " lies beyond the 32-bit range");
    return static_cast<std::int32_t>(v);
}

// A float setting that must be a finite number: ValueError for NaN and
// the infinities, which the library would take for a value.
double finite_setting(double v, const char* name) {
    // The message is made with Python's repr, so this must be called with the GIL held, before the
    // work starts.
    if (!std::isfinite(v))
        throw py::value_error(std::string(name) + " must be a finite number, not " +
                              std::string(py::repr(py::float_(v))));
    return v;
}

// The same in single precision, as the programs read their options; a
// value beyond its range (which would become infinite) is refused too.
float finite_float_setting(double v, const char* name) {
    // finite_setting throws for NaN and the infinities, so when it returns the isfinite test holds
    // and the comparison with FLT_MAX decides. 1e39 passes as a finite double but exceeds FLT_MAX,
    // about 3.4e38, and is refused. Tiny values are not: 1e-50 becomes 0.
    if (std::isfinite(finite_setting(v, name)) && std::fabs(v) > static_cast<double>(FLT_MAX))
        throw py::value_error(std::string(name) + " = " + std::string(py::repr(py::float_(v))) +
                              " lies beyond single precision");
    return static_cast<float>(v);
}

// An axis of a vote grid; the range in single precision, as the programs
// read their options.
ep::axis grid_axis(double start, double end, std::int64_t cells, const char* start_name,
                   const char* end_name, const char* cells_name) {
    // The braces are evaluated from left to right, so with several bad values the start is
    // reported before the end, and the end before the cells. Nothing but the number ranges is
    // tested here; 0 or negative cells are passed on to the library.
    return {finite_float_setting(start, start_name), finite_float_setting(end, end_name),
            int32_setting(cells, cells_name)};
}

ep::pair_search pair_settings(std::int64_t edges, std::int64_t threshold, std::int64_t box_width,
                              std::int64_t box_height) {
    // The values fill pair_search by position: edges, threshold, box width, box height. All four
    // are 32-bit integers, so the compiler would not notice two that changed places. An edges
    // value of -1 is passed on unchanged.
    return {int32_setting(edges, "edges"), int32_setting(threshold, "threshold"),
            int32_setting(box_width, "box_width"), int32_setting(box_height, "box_height")};
}

// Given centres as any array-like of shape (n, 2) holding x, y in frame
// units.
std::vector<ep::center_point> take_centers(const py::object& obj) {
    // ensure converts lists and other number types to a C-order double array, copying if it must.
    // On failure it clears the Python error and returns an empty handle, which the next test turns
    // into this function's own TypeError.
    const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(obj);
    if (!a)
        throw py::type_error("centers must be an array of numbers of shape (n, 2)");
    // The dimension count is tested first because shape(1) throws on a 1-D array. An empty list
    // becomes an array of shape (0,) and is refused, while an array of shape (0, 2) passes and
    // gives no centres.
    if (a.ndim() != 2 || a.shape(1) != 2)
        throw py::value_error("centers must be of shape (n, 2), x then y, not " + shape_text(a));
    std::vector<ep::center_point> centers;
    // Reads without index checks, which relies on the shape test above: two dimensions, with
    // exactly two columns.
    const auto v = a.unchecked<2>();
    for (py::ssize_t i = 0; i < v.shape(0); ++i)
        centers.push_back({finite_float_setting(v(i, 0), "each centre's x"),
                           finite_float_setting(v(i, 1), "each centre's y")});
    return centers;
}

// ---- Arrays out ----------------------------------------------------------

// A new array over the vector's memory, which it takes over; the vector is
// freed with the array.
template <class T>
py::array_t<T> adopt(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    // The vector object moves to the heap so that it can outlive this call; its elements stay
    // where they are. The unique_ptr frees it should making the capsule throw.
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    const T* data = owner->data();
    // From here the capsule frees the vector too, when its last reference goes. The deleter must
    // name the same vector type as was allocated, hence the cast to std::vector<T>.
    py::capsule free_with_array(owner.get(),
                                [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // Follows the capsule directly, so that the vector has one owner again. Released earlier, it
    // would leak if the capsule failed; not released, it would be freed twice.
    owner.release();
    // Passing the capsule as the base makes pybind11 use the memory as it is; without a base it
    // would copy. The strides default to C order, and the product of shape must equal the vector's
    // length, since nothing here compares them.
    return py::array_t<T>(std::move(shape), data, free_with_array);
}

// Only the pixels are handed over; rows and cols are plain numbers, which stay valid for the
// shape.
py::array_t<std::uint8_t> image_array(ep::image&& im) {
    return adopt(std::move(im.pixels), {im.rows, im.cols});
}

// One column of a table: its name and its values, 32-bit integers or
// doubles.
struct column {
    // A borrowed pointer: the text must live until table() has returned. String literals do, and
    // peak_table keeps its composed names in a vector for this reason.
    const char* name;
    // The type held here also decides the field's dtype in table(): i4 for the integers, f8 for
    // the doubles.
    std::variant<std::vector<std::int32_t>, std::vector<double>> values;
};

// A structured array of n rows whose fields are the columns, in order.
py::array table(const std::vector<column>& columns, std::size_t n) {
    // A list of (name, format) pairs such as ("cx", "f8"), the form in which NumPy takes a
    // structured dtype. The order of the columns becomes the order of the fields.
    py::list fields;
    for (const column& c : columns)
        fields.append(py::make_tuple(
            c.name, std::holds_alternative<std::vector<std::int32_t>>(c.values) ? "i4" : "f8"));
    // The new array's memory is not initialised; the loop below fills it one field at a time, so
    // the columns together have to cover all the fields.
    py::array t(py::dtype::from_args(fields),
                std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
    for (const column& c : columns)
        std::visit(
            [&](const auto& v) {
                // Assigning to t[name] makes NumPy copy the column into its place in every record.
                // The columns should have n values each: another length raises an error, except
                // that a single value would be spread silently over all rows.
                t[py::str(c.name)] = py::array(static_cast<py::ssize_t>(v.size()), v.data());
            },
            c.values);
    return t;
}

// The peaks of a vote as a table: the cell index along each axis, the
// count, and the value at the middle of the cell along each axis.
py::array peak_table(const std::vector<ep::peak>& peaks, const std::vector<ep::axis>& axes,
                     const std::vector<const char*>& names) {
    // The fields come in three groups: the indexes, the count, then the values. For the axes y and
    // x that gives y_index, x_index, count, y, x, the order the docstrings list.
    std::vector<column> columns;
    // All names are composed before the first c_str() is taken. Were they added during the loop
    // below, a growing vector would move its strings, and pointers to short ones, stored inside
    // the string objects, would dangle.
    const std::vector<std::string> index_names = [&] {
        std::vector<std::string> s;
        for (const char* n : names)
            s.push_back(std::string(n) + "_index");
        return s;
    }();
    // axes, names and p.index run in parallel: entry k of each must describe the same axis, and
    // names must be at least as long as axes.
    for (std::size_t k = 0; k < axes.size(); ++k) {
        std::vector<std::int32_t> index;
        for (const ep::peak& p : peaks)
            index.push_back(p.index[k]);
        columns.push_back({index_names[k].c_str(), std::move(index)});
    }
    std::vector<std::int32_t> counts;
    for (const ep::peak& p : peaks)
        counts.push_back(p.count);
    columns.push_back({"count", std::move(counts)});
    // Widened to double, as the table's columns hold nothing but 32-bit integers or doubles.
    for (std::size_t k = 0; k < axes.size(); ++k) {
        std::vector<double> values;
        for (const ep::peak& p : peaks)
            values.push_back(static_cast<double>(ep::cell_center(axes[k], p.index[k])));
        columns.push_back({names[k], std::move(values)});
    }
    return table(columns, peaks.size());
}

// vote(g, options) with the GIL released.
template <class Options>
ep::vote_result without_gil(ep::vote_result (*vote)(const ep::gradient_view&, const Options&),
                            gradient_arrays& g, const Options& options) {
    // Must be the first statement, and its scope is the whole call: the destructor takes the GIL
    // back on return and also when the vote throws, so pybind11 translates the exception with the
    // lock held.
    py::gil_scoped_release unlocked;
    // view() may gather both images into g's buffers, which is why g is not const and why that
    // copying too runs without the lock. The vote's result is built before the GIL is taken back.
    return vote(g.view(), options);
}

// A vote's result as the module's vote_result named tuple.
py::object vote_tuple(const py::object& vote_result, ep::vote_result&& r,
                      const std::vector<ep::axis>& axes, const std::vector<const char*>& names) {
    // One entry for each axis given, so the same code serves the two-axis votes and the three-axis
    // one. The axes must come in the order of the grid's layout, the slowest varying first,
    // because adopt lays the array out in C order.
    std::vector<py::ssize_t> shape;
    for (std::size_t k = 0; k < axes.size(); ++k)
        shape.push_back(r.shape[k]);
    py::array peaks = peak_table(r.peaks, axes, names);
    // The four values are passed by position in the named tuple's field order: grid, peaks,
    // threshold, edge_count. Moving the counts away leaves r.threshold untouched, so the order in
    // which the arguments are evaluated does not matter.
    return vote_result(adopt(std::move(r.counts), std::move(shape)), std::move(peaks),
                       r.threshold.threshold, r.threshold.edge_count);
}

// Turns the list of records into one vector per field, as table() wants them. The rows keep the
// order of found, which an empty result turns into a table of no rows with the same fields.
py::array ellipse_table(const std::vector<ep::found_ellipse>& found) {
    std::vector<double> cx, cy, a, b, angle, area, score;
    std::vector<std::int32_t> edge_votes, center_votes;
    for (const ep::found_ellipse& f : found) {
        cx.push_back(f.cx);
        cy.push_back(f.cy);
        a.push_back(f.a);
        b.push_back(f.b);
        angle.push_back(f.angle_deg);
        area.push_back(f.area);
        score.push_back(f.score);
        edge_votes.push_back(f.edge_votes);
        center_votes.push_back(f.center_votes);
    }
    // These names are what Python callers index by, and take_rows looks up five of them (cx, cy,
    // a, b, angle_deg). Renaming one here without the other would stop draw_ellipses from taking a
    // find_ellipses table.
    return table({{"cx", std::move(cx)},
                  {"cy", std::move(cy)},
                  {"a", std::move(a)},
                  {"b", std::move(b)},
                  {"angle_deg", std::move(angle)},
                  {"area", std::move(area)},
                  {"score", std::move(score)},
                  {"edge_votes", std::move(edge_votes)},
                  {"center_votes", std::move(center_votes)}},
                 found.size());
}

// The rows draw_ellipses draws: any sequence of records or mappings with
// the fields cx, cy, a, b and angle_deg (a find_ellipses table, a list of
// dicts).
std::vector<ep::found_ellipse> take_rows(const py::object& rows) {
    std::vector<ep::found_ellipse> out;
    // Runs Python's iterator protocol, so the GIL must be held. An object that cannot be iterated
    // raises Python's own TypeError, as this lies outside the try below.
    for (const py::handle row : rows) {
        // Just the geometry is read from a row; its area, score and votes, if it has them, are
        // ignored.
        ep::found_ellipse f;
        try {
            // The lookup happens when the cast reads it, so a missing field throws inside the try.
            // A dict without "b" raises KeyError, which the handler turns into a ValueError that
            // quotes it.
            f.cx = py::cast<double>(row[py::str("cx")]);
            f.cy = py::cast<double>(row[py::str("cy")]);
            f.a = py::cast<double>(row[py::str("a")]);
            f.b = py::cast<double>(row[py::str("b")]);
            f.angle_deg = py::cast<double>(row[py::str("angle_deg")]);
        } catch (const py::error_already_set& e) {
            throw py::value_error(
                "rows must hold cx, cy, a, b and angle_deg, as find_ellipses "
                "returns them (" +
                std::string(e.what()) + ")");
        }
        // NaN would slip through the sign tests, since NaN < 0 is false, so finiteness is tested
        // for each value. A zero axis passes, and so does a row with a smaller than b.
        if (!std::isfinite(f.cx) || !std::isfinite(f.cy) || !std::isfinite(f.a) ||
            !std::isfinite(f.b) || !std::isfinite(f.angle_deg) || f.a < 0 || f.b < 0)
            throw py::value_error(
                "rows: an ellipse with a value that is not a finite number, or "
                "a negative axis");
        // The order of the rows is kept, because the overlay numbers the ellipses by it.
        out.push_back(f);
    }
    return out;
}

// An image file that cannot be read: OSError, with the decoder's line.
struct file_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Docstrings ------------------------------------------------------------
// Each begins with the signature, ended by "--" and a blank line, from
// which Python's inspect.signature reads the parameters.

constexpr const char* module_doc =
    R"(Ellipse finding by edge-pair Hough transforms, on NumPy arrays.

Functions
---------
find_ellipses
    The ellipses of an image, as a table in pixels.
draw_ellipses
    The image with its ellipses drawn and numbered, as the program's
    overlay.
read_image
    An image file read by the program's own decoders.
canny
    The edge image and the gradient pair (strength, orientation).
vote_centers, vote_area_orient, vote_center_area
    The edge-pair votes over a gradient pair: a grid and its peaks.

Images are uint8 arrays of shape (rows, cols), row 0 at the top
(find_ellipses and draw_ellipses also take colour, uint16 and float
images). Pixel
units: the centre of the first column is x = 0, x grows to the right and y
downwards. The votes work in frame units instead: x = column / cols,
y = row / rows, so the image is the unit square and an area of 1 is the
whole image; angles in radians from the x axis towards y.

Every function releases the GIL while it works, so a thread pool runs
several images at once.
)";

// The defaults in the first line are plain text, repeated in the py::arg list of the binding, and
// the two must be changed together. The last examples rest on exact scaling: grey 200 as 16 bits
// is 200 * 257 = 51400, and 51400 * 255 / 65535 is 200 again.
constexpr const char* find_ellipses_doc =
    R"(find_ellipses(image, *, sigma=1.0, low=0.0, high=0.0, min_size=8.0, max_size=0.0, max_results=0, min_score=0.3, max_ratio=12.0, max_guesses=0, threads=0, progress=None, channels='rgb')
--

Find the ellipses of an image.

The same table as the find_ellipses program prints for the same image and
options, with the values unrounded.

Parameters
----------
image : numpy.ndarray, shape (rows, cols) or (rows, cols, 3)
    A grey image, or a colour one (see `channels`), which becomes grey by
    0.299 R + 0.587 G + 0.114 B, rounded, as the program reads colour
    files. Of dtype uint8; uint16, scaled to 0..255 as v * 255 / 65535
    rounded, as the program scales 16-bit files; or float32 or float64 in
    [0, 1], as v * 255 in the array's own precision rounded to the nearest
    whole number, halves to even (scikit-image's img_as_ubyte). At most
    2**28 pixels.
sigma : float, optional
    Standard deviation of the edge detector's Gaussian, pixels.
low, high : float, optional
    Edge thresholds, grey levels per pixel; 0 fits each to the image's
    noise.
min_size, max_size : float, optional
    Smallest and largest major axis (2a) reported, pixels; a max_size of 0
    sets no limit.
max_results : int, optional
    At most this many rows; 0 for all.
min_score : float, optional
    The least confidence (the ``score`` field) of a row, 0 to 1.
max_ratio : float, optional
    The largest axis ratio a / b.
max_guesses : int, optional
    Fit at most this many guesses, those of most evidence first; 0 for all.
    When some are left, the progress callable gets a report of stage
    ``"budget"``, or without one a ``RuntimeWarning`` is issued.
threads : int, optional
    The threads that share the image's work, up to 1024; 0 for one a
    processor the process may run on. The rows are the same for any
    number; a pool running several images at once is best given 1.
progress : callable or None, optional
    Called at the end of each stage as ``progress(stage, count, fraction,
    message)``: the stage's name (``"edges"``, ``"guesses"``, then
    ``"ellipses"``), what it made (edge points, guesses, ellipses), the
    share of the stages done (up to 1.0) and the line the program prints for
    it. An exception it raises ends the call.
channels : {"rgb", "bgr"}, optional
    The order of a colour image's samples: "bgr" for OpenCV's arrays.
    Grey images ignore it.

Returns
-------
numpy.ndarray
    A structured array, one row per ellipse, strongest first, with the
    fields

    - ``cx``, ``cy`` (float64): centre, pixels;
    - ``a``, ``b`` (float64): semi-axes, pixels, a >= b;
    - ``angle_deg`` (float64): direction of the major axis, degrees from
      the x axis towards y (downwards), in (-90, 90];
    - ``area`` (float64): pi a b, square pixels;
    - ``score`` (float64): the confidence that the row is an ellipse of the
      image, 0 to 1, calibrated on photographs marked by eye: raising
      min_score trades recall for precision;
    - ``edge_votes`` (int32): the edge points that support it;
    - ``center_votes`` (int32): the edge-pair votes for its centre at the
      pyramid level that saw it (0 when no centre vote ran there).

Raises
------
TypeError
    If image is not a NumPy array of one of the dtypes above.
ValueError
    If its shape is not one of the above, it is empty or too large, a float
    sample lies outside [0, 1] or is NaN, or an option is out of range (NaN
    and the infinities are, for every float option).
MemoryError
    If the working memory cannot be had.

Examples
--------
An ellipse of grey 200 on 40, centred at (80, 60), semi-axes 40 and 25:

>>> import numpy as np, ellipse_pairs
>>> y, x = np.mgrid[0:120, 0:160]
>>> inside = ((x - 80) / 40) ** 2 + ((y - 60) / 25) ** 2 <= 1
>>> image = np.where(inside, 200, 40).astype(np.uint8)
>>> rows = ellipse_pairs.find_ellipses(image)
>>> len(rows)
1
>>> [round(float(rows[0][k])) for k in ("cx", "cy", "a", "b")]
[80, 60, 40, 25]

The same image as floats in [0, 1], or as 16 bits, gives the same rows:

>>> bool((ellipse_pairs.find_ellipses(image / 255.0) == rows).all())
True
>>> bool((ellipse_pairs.find_ellipses(image.astype(np.uint16) * 257) == rows).all())
True
)";

// In the example the point (80, 60), row 60 and column 80, is the ellipse's centre and keeps its
// grey of 200; row 110, column 5 lies outside and keeps 40. Both are far from the drawn outline,
// so they show the image under the overlay.
constexpr const char* draw_ellipses_doc = R"(draw_ellipses(image, rows, *, channels='rgb')
--

Draw ellipses on an image: the overlay of the find_ellipses program.

The image in its own colours (a grey one in grey) with each ellipse drawn
in a colour of its own and numbered as in the table (1 for the first
row); lines about 1/500 of the image's diagonal (at least 2 pixels) and
labels that grow with it, kept inside the image and clear of one another.
For the same image and rows, the same pixels as the program's ``-o``.

Parameters
----------
image : numpy.ndarray, shape (rows, cols) or (rows, cols, 3)
    Any image find_ellipses takes, of the same dtypes.
rows : sequence
    The ellipses: a table from find_ellipses, or any sequence of records
    or mappings with the fields ``cx``, ``cy``, ``a``, ``b`` and
    ``angle_deg``.
channels : {"rgb", "bgr"}, optional
    The order of a colour image's samples. The overlay is R G B either
    way.

Returns
-------
numpy.ndarray of uint8, shape (rows, cols, 3)
    The overlay, R G B.

Raises
------
TypeError
    If image is not a NumPy array of an accepted dtype.
ValueError
    As find_ellipses for the image; or if a row lacks a field or holds a
    value that is not a finite number.

Examples
--------
>>> import numpy as np, ellipse_pairs
>>> y, x = np.mgrid[0:120, 0:160]
>>> image = np.where(((x - 80) / 40) ** 2 + ((y - 60) / 25) ** 2 <= 1, 200, 40).astype(np.uint8)
>>> overlay = ellipse_pairs.draw_ellipses(image, ellipse_pairs.find_ellipses(image))
>>> overlay.shape, overlay.dtype
((120, 160, 3), dtype('uint8'))
>>> overlay[60, 80].tolist(), overlay[110, 5].tolist()
([200, 200, 200], [40, 40, 40])
)";

// The example's file has one row of two big-endian 16-bit samples, 0 and 0x8080. The second is
// 32896, and 32896 * 255 / 65535 = 128 exactly, so the result does not hang on the rounding.
constexpr const char* read_image_doc = R"(read_image(path, *, colour=False)
--

Read an image file as the find_ellipses program reads it.

PGM, PPM, PAM (raw or plain, 8 or 16 bits a sample), PNG, JPEG, TIFF and
WebP, told by the file's first bytes, through the program's own decoders.

Parameters
----------
path : str or os.PathLike
    The file; "-" reads standard input.
colour : bool, optional
    False: the grey image the program finds ellipses in (colour by the
    rounded luma 0.299 R + 0.587 G + 0.114 B, a JPEG's own Y). True: the
    image in its own colours, R G B (a grey file's grey in all three), as
    the program draws its overlay on it.

Returns
-------
numpy.ndarray of uint8
    Shape (rows, cols), or (rows, cols, 3) with colour. A TIFF of several
    pages gives its first, with a UserWarning saying so.

Raises
------
OSError
    If the file cannot be read or decoded, or holds more than 2**28
    pixels; the message names the file and the reason.

Examples
--------
>>> import os, tempfile, numpy as np, ellipse_pairs
>>> path = os.path.join(tempfile.mkdtemp(), "two.pgm")
>>> with open(path, "wb") as f:
...     _ = f.write(b"P5 2 1 65535 " + bytes([0, 0, 0x80, 0x80]))
>>> ellipse_pairs.read_image(path).tolist()
[[0, 128]]
>>> ellipse_pairs.read_image(path, colour=True).tolist()
[[[0, 0, 0], [128, 128, 128]]]
)";

// With the orientation formula, angles from -pi to pi give bytes from 2 to 253 (128 - 125.7 and
// 128 + 125.7, truncated). No direction yields 0, so 0 can mark the pixels without one. A strength
// reaches the cap of 255 at a magnitude of about 36.4.
constexpr const char* canny_doc = R"(canny(image, sigma=1.0, high=255, low=1)
--

Detect edges: the canny program on an array.

Parameters
----------
image : numpy.ndarray of uint8, shape (rows, cols)
    A grey image.
sigma : float, optional
    Standard deviation of the Gaussian, pixels, finite and not negative. 0
    (or a value so large that its kernel is not a number) finds no
    gradient: every output is 0.
high : int, optional
    Upper hysteresis threshold on the strength byte, 0 to 255, not below
    low.
low : int, optional
    Lower threshold, 1 to 255.

Returns
-------
edge_images
    A named tuple ``(edges, strength, orientation)`` of uint8 arrays of
    the image's shape, byte for byte the program's three outputs:

    - ``edges``: the strength of the pixels that hysteresis tracking keeps
      (its standard output);
    - ``strength``: 7 times the gradient magnitude, truncated and capped at
      255, at the pixels that non-maximum suppression keeps (``-s``);
    - ``orientation``: the gradient direction there, atan2(gy, gx) x 40 +
      128, truncated (128: brighter to the right, 190: brighter
      downwards) (``-o``).

    All are 0 elsewhere, and in a border about 3.3 sigma wide.

Raises
------
TypeError
    If image is not a NumPy array of dtype uint8.
ValueError
    If it is not 2-D, is empty, or sigma (NaN or infinite too) or a
    threshold is out of range.
)";

// Shared by the three votes, so a change here shows in all their docstrings. With the default box
// of 25 by 25, the second point lies 5 to 24 rows below the first and at most 12 columns to either
// side.
constexpr const char* pair_parameters_doc = R"(edges : int, optional
    Number of edge points that vote (-e): the strength threshold is the
    (edges + 1)-th largest strength. -1 stands for 1% of the pixels; 0
    takes `threshold` as it is.
threshold : int, optional
    Fixed strength threshold (-t), used when edges is 0.
box_width, box_height : int, optional
    Search box for the second point of a pair, pixels (-Bw, -Bh): it lies
    5 to box_height - 1 rows below the first and at most box_width / 2
    columns to either side.)";

// The %s is a marker that vote_doc replaces with the vote's own field names; the text does not go
// through printf, so other percent signs would stand as they are.
constexpr const char* vote_returns_doc = R"(Returns
-------
vote_result
    A named tuple ``(grid, peaks, threshold, edge_count)``: the vote grid
    as an int32 array shaped by its axes, its peaks as a structured array
    (%s), strongest first, and the strength threshold and
    edge count used (edge_count 0 for a fixed threshold). The peaks are
    the interior cells at least as high as all their neighbours, tying with
    at most one; each value field is the middle of the peak's cell.

Raises
------
TypeError
    If strength or orientation is not a NumPy array of dtype uint8.
ValueError
    If they are not 2-D arrays of one shape, are empty, or a setting is
    out of range (an axis of no cells, a grid of more than 2**31 - 1
    cells, an edge count of more than the pixels, a range, ratio, distance
    or centre that is not a finite number of single precision).
MemoryError
    If the grid cannot be had.
)";

// Puts a vote's docstring together: head, the gradient pair, the grid's axes, the pair settings,
// the vote's own options, then returns and errors. head must begin with the signature line and end
// with a newline; the other pieces carry none at their ends, as the newlines are added here.
std::string vote_doc(const char* head, const char* grid_parameters, const char* own_parameters,
                     const char* peak_fields) {
    std::string returns = vote_returns_doc;
    // The 2 is the length of the marker. If the marker were edited out of the text, find would
    // return npos and replace would throw std::out_of_range, which would make the import of the
    // module fail.
    returns.replace(returns.find("%s"), 2, peak_fields);
    // The raw string opens with a newline, which together with the one that ends head gives the
    // blank line before the section heading.
    return std::string(head) + R"(
Parameters
----------
strength, orientation : numpy.ndarray of uint8, shape (rows, cols)
    The gradient pair, as canny returns them.
)" + grid_parameters +
           "\n" + pair_parameters_doc + "\n" + own_parameters + "\n\n" + returns;
}

// Used by the two votes that have centre axes, vote_centers and vote_center_area.
constexpr const char* center_axes_doc = R"(y0, y1, ny : float, float, int, optional
    Range and number of cells of the y centre, frame units.
x0, x1, nx : float, float, int, optional
    The same for the x centre.)";

// vote_area_orient has the same sentence written out in its own text, beside that of the angle
// axis, so a change of wording belongs in both places.
constexpr const char* area_axis_doc = R"(a0, a1, na : float, float, int, optional
    Range and number of cells of the area, fractions of the image area.)";

// For the two votes whose ratio test always has a limit. vote_area_orient also accepts None for
// max_ratio and describes it separately.
constexpr const char* center_ratio_doc = R"(max_ratio : float, optional
    Only ellipses of axis ratio (semi-major over semi-minor) strictly
    between 1 and max_ratio vote (-m).)";

}  // namespace

// Runs once, when the module is imported. The name _core must agree with the file name of the
// built extension, since Python looks for the init function by that name. An exception thrown in
// here makes the import fail.
PYBIND11_MODULE(_core, m) {
    // The setting lasts as long as this object, so it must be declared before the first m.def and
    // stay in scope to the last. Without it pybind11 would put its own signature line in front of
    // the docstrings, and the one written in them would no longer come first.
    py::options options;
    options.disable_function_signatures();
    m.doc() = module_doc;
    // file_failure derives from std::runtime_error, which pybind11 by itself reports as
    // RuntimeError. Translators registered later are tried first, so this one sees it in time. Any
    // other exception leaves the lambda again and goes on to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const file_failure& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });
    m.attr("__version__") = ELLIPSE_PAIRS_VERSION;

    // The result types are made once at import, so results of different calls share one class. The
    // module argument sets their __module__ to the public package, which is where pickle looks a
    // class up by name.
    const py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    const py::object edge_images =
        namedtuple("edge_images", py::make_tuple("edges", "strength", "orientation"),
                   py::arg("module") = "ellipse_pairs");
    edge_images.attr("__doc__") =
        "The three images of canny: edges, strength and orientation (uint8 arrays).";
    // The field order is a contract with vote_tuple, which fills the tuple by position.
    const py::object vote_result =
        namedtuple("vote_result", py::make_tuple("grid", "peaks", "threshold", "edge_count"),
                   py::arg("module") = "ellipse_pairs");
    vote_result.attr("__doc__") =
        "A vote: its grid (int32 array), its peaks (structured array), the strength threshold "
        "and edge count used.";
    m.attr("edge_images") = edge_images;
    m.attr("vote_result") = vote_result;

    m.def(
        "find_ellipses",
        [](py::handle image, double sigma, double low, double high, double min_size,
           double max_size, std::int64_t max_results, double min_score, double max_ratio,
           std::int64_t max_guesses, std::int64_t threads, const py::object& progress,
           const std::string& channels) {
            // The image is checked first, then progress, then the options, so with several bad
            // arguments the image's error is the one raised. im is declared outside the block
            // below because dropping its array reference needs the GIL.
            const array_images::sample_array im =
                array_images::take_samples(image, "image", channels, max_image_pixels);
            // Tested before any work; otherwise a wrong object would fail at its first call, after
            // the first stage had already run.
            if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
                throw py::type_error("progress must be callable or None");
            ep::find_options o;
            // These helpers refuse NaN, the infinities and integers past 32 bits. Limits that
            // belong to the method, such as the range of min_score, are left to the library, whose
            // std::invalid_argument becomes a ValueError.
            o.sigma = finite_setting(sigma, "sigma");
            o.low = finite_setting(low, "low");
            o.high = finite_setting(high, "high");
            o.min_size = finite_setting(min_size, "min_size");
            o.max_size = finite_setting(max_size, "max_size");
            o.max_results = int32_setting(max_results, "max_results");
            o.min_score = finite_setting(min_score, "min_score");
            o.max_ratio = finite_setting(max_ratio, "max_ratio");
            o.max_guesses = int32_setting(max_guesses, "max_guesses");
            o.threads = int32_setting(threads, "threads");
            // Declared outside the block so that it survives until the GIL is back and the table
            // can be made.
            std::vector<ep::found_ellipse> found;
            std::string warning;  // a budget reached, without a progress callable
            {
                py::gil_scoped_release unlocked;
                // Lives to the end of the block, past the search, because grey may point into it.
                std::vector<std::uint8_t> buffer;
                // May throw for a float sample outside [0, 1]. That is a plain C++ exception which
                // touches no Python state, so it can be thrown here; the GIL is back before
                // pybind11 translates it.
                const ep::image_view grey = array_images::grey_bytes(im, buffer);
                // Captures by reference, which holds because the report is used during the call
                // below and both variables outlive it.
                ep::progress_callback report = [&progress, &warning](const ep::progress_report& r) {
                    // Comparing with None is a pointer comparison and needs no GIL. Without a
                    // callable the reports are dropped, except that the text of a warning is kept
                    // for after the search; a later warning would replace an earlier one.
                    if (progress.is_none()) {
                        if (r.warning)
                            warning = std::string(r.message);
                        return;
                    }
                    // Taken for each report and given back at its end, so other Python threads can
                    // run between stages. It works from whichever thread the report comes on.
                    py::gil_scoped_acquire locked;
                    // The stage and message are copied into strings before conversion. If the
                    // callable raises, the call throws error_already_set, which ends the search by
                    // passing out through the library.
                    progress(std::string(r.stage), r.count, r.fraction, std::string(r.message));
                };
                found = ep::find_ellipses(grey, o, report);
            }
            // The warning is issued here because PyErr_WarnEx needs the GIL. It returns nonzero
            // when the user's filters turn warnings into errors; the Python exception is then
            // already set and has to be thrown on, or the function would return a result with an
            // error pending.
            if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0)
                throw py::error_already_set();
            return ellipse_table(found);
        },
        find_ellipses_doc, py::arg("image"), py::kw_only(), py::arg("sigma") = 1.0,
        py::arg("low") = 0.0, py::arg("high") = 0.0, py::arg("min_size") = 8.0,
        py::arg("max_size") = 0.0, py::arg("max_results") = 0, py::arg("min_score") = 0.3,
        py::arg("max_ratio") = 12.0, py::arg("max_guesses") = 0, py::arg("threads") = 0,
        py::arg("progress") = py::none(), py::arg("channels") = "rgb");

    m.def(
        "draw_ellipses",
        [](py::handle image, const py::object& rows, const std::string& channels) {
            const array_images::sample_array im =
                array_images::take_samples(image, "image", channels, max_image_pixels);
            // Read in full before the GIL is released, as it iterates over Python objects. The
            // drawing then works on plain C++ values.
            const std::vector<ep::found_ellipse> ellipses = take_rows(rows);
            rgb_image drawn;
            {
                py::gil_scoped_release unlocked;
                // The sizes and the pixel vector must agree: rgb_bytes returns rows x cols x 3
                // bytes for the same im. A "bgr" image is already in R G B order there, so the
                // overlay needs no reordering.
                rgb_image base;
                base.rows = im.rows;
                base.cols = im.cols;
                base.pixels = array_images::rgb_bytes(im);
                drawn = finder::draw_overlay(std::move(base), ellipses);
            }
            // The shape is taken from the drawn image, and the 3 is the R G B samples that each
            // pixel holds in its vector.
            return adopt(std::move(drawn.pixels), {drawn.rows, drawn.cols, 3});
        },
        draw_ellipses_doc, py::arg("image"), py::arg("rows"), py::kw_only(),
        py::arg("channels") = "rgb");

    m.def(
        "read_image",
        [](const py::object& path, bool colour) {
            // os.fspath passes a str through, asks a path object for its path and raises TypeError
            // for anything else, an integer for instance. The name is a C++ string from here on,
            // so the file can be read without the GIL.
            const std::string name = py::str(py::module_::import("os").attr("fspath")(path));
            decoded_image d;
            {
                py::gil_scoped_release unlocked;
                try {
                    d = ::read_image(name, colour);
                } catch (const image_error& e) {
                    // The GIL is not held here, so no Python error may be set. The message travels
                    // in a C++ exception instead, and the translator registered at the top makes
                    // it an OSError once the lock is back.
                    throw file_failure(e.what());
                }
            }
            for (const std::string& note : d.notes)
                PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1);
            // The colour flag given to the decoder also chooses which of its two images is
            // returned, so both uses have to stay in step.
            if (colour)
                return adopt(std::move(d.colour.pixels), {d.colour.rows, d.colour.cols, 3});
            return adopt(std::move(d.grey.pixels), {d.grey.rows, d.grey.cols});
        },
        read_image_doc, py::arg("path"), py::kw_only(), py::arg("colour") = false);

    // edge_images is captured by value: the copy holds a reference to the class, which is still
    // needed long after this init function and its local variables are gone.
    m.def(
        "canny",
        [edge_images](py::handle image, double sigma, std::int64_t high, std::int64_t low) {
            const byte_image im = take_image(image, "image", false, INT32_MAX);
            // Filled by position as sigma, high, low, with high before low as in the Python
            // signature. Whether low exceeds high is not tested here but left to the library.
            const ep::edge_options o{finite_setting(sigma, "sigma"), int32_setting(high, "high"),
                                     int32_setting(low, "low")};
            ep::edge_images e;
            {
                py::gil_scoped_release unlocked;
                // Must outlive the call to detect_edges, since the view may point into it. The
                // resulting images own their pixels and do not depend on it.
                std::vector<std::uint8_t> buffer;
                e = ep::detect_edges(grey_view(im, buffer), o);
            }
            // The order must follow the fields of the named tuple: edges, strength, orientation.
            // The three pixel vectors are moved into their arrays, so e is used up here.
            return edge_images(image_array(std::move(e.edges)), image_array(std::move(e.strength)),
                               image_array(std::move(e.orientation)));
        },
        canny_doc, py::arg("image"), py::arg("sigma") = 1.0, py::arg("high") = 255,
        py::arg("low") = 1);

    // Kept in a named variable because m.def receives a bare pointer, which must stay valid
    // through that call. The defaults 100 and 25 in the signature are typed out, while the binding
    // takes them from ep::default_cells and ep::default_box.
    const std::string vote_centers_doc = vote_doc(
        R"(vote_centers(strength, orientation, *, y0=0.0, y1=1.0, ny=100, x0=0.0, x1=1.0, nx=100, edges=-1, threshold=1, box_width=25, box_height=25, max_ratio=500.0)
--

The centre vote of hough_center: every pair of strong edge points votes for
the centres of the ellipses through both, tangent to their edges.
)",
        center_axes_doc, center_ratio_doc, "``y_index``, ``x_index``, ``count``, ``y``, ``x``");
    m.def(
        "vote_centers",
        [vote_result](py::handle strength, py::handle orientation, double y0, double y1,
                      std::int64_t ny, double x0, double x1, std::int64_t nx, std::int64_t edges,
                      std::int64_t threshold, std::int64_t box_width, std::int64_t box_height,
                      double max_ratio) {
            gradient_arrays g = take_gradients(strength, orientation);
            ep::center_vote_options o;
            o.grid.y = grid_axis(y0, y1, ny, "y0", "y1", "ny");
            o.grid.x = grid_axis(x0, x1, nx, "x0", "x1", "nx");
            o.grid.max_ratio = finite_float_setting(max_ratio, "max_ratio");
            o.pairs = pair_settings(edges, threshold, box_width, box_height);
            // The axes and their names are given in the same order, y before x, so the grid has
            // shape (ny, nx) and is indexed like an image, row first.
            return vote_tuple(vote_result, without_gil(ep::vote_centers, g, o),
                              {o.grid.y, o.grid.x}, {"y", "x"});
        },
        vote_centers_doc.c_str(), py::arg("strength"), py::arg("orientation"), py::kw_only(),
        py::arg("y0") = 0.0, py::arg("y1") = 1.0, py::arg("ny") = ep::default_cells,
        py::arg("x0") = 0.0, py::arg("x1") = 1.0, py::arg("nx") = ep::default_cells,
        py::arg("edges") = -1, py::arg("threshold") = 1, py::arg("box_width") = ep::default_box,
        py::arg("box_height") = ep::default_box, py::arg("max_ratio") = 500.0);

    const std::string vote_area_orient_doc = vote_doc(
        R"(vote_area_orient(strength, orientation, *, a0=0.0, a1=1.0, na=100, o0=-1.5707963267948966, o1=1.5707963267948966, no=100, edges=-1, threshold=1, box_width=25, box_height=25, max_ratio=None, centers=None, center_distance=None)
--

The area and orientation vote of hough_area_orient: every ellipse swept
through a pair of strong edge points, of area at most 0.2 of the image,
votes for its (area, orientation of the major axis) cell. The first cell of
either axis never votes.
)",
        R"(a0, a1, na : float, float, int, optional
    Range and number of cells of the area, fractions of the image area.
o0, o1, no : float, float, int, optional
    Range and number of cells of the major axis's angle, radians.)",
        R"(max_ratio : float or None, optional
    With a value, only ellipses of axis ratio strictly between 1 and
    max_ratio vote (-m); None: no such test.
centers : array_like of shape (n, 2), or None, optional
    Given centres, x then y in frame units (as hough_center's centres list
    holds them). With them, only ellipses centred within center_distance
    of one of them, in x and in y, vote (-c).
center_distance : float or None, optional
    That distance, frame units; given exactly when centers is.)",
        "``area_index``, ``orientation_index``, ``count``, ``area``, ``orientation``");
    m.def(
        "vote_area_orient",
        [vote_result](py::handle strength, py::handle orientation, double a0, double a1,
                      std::int64_t na, double o0, double o1, std::int64_t no, std::int64_t edges,
                      std::int64_t threshold, std::int64_t box_width, std::int64_t box_height,
                      std::optional<double> max_ratio, const py::object& centers,
                      std::optional<double> center_distance) {
            gradient_arrays g = take_gradients(strength, orientation);
            ep::area_orient_vote_options o;
            o.grid.area = grid_axis(a0, a1, na, "a0", "a1", "na");
            o.grid.orientation = grid_axis(o0, o1, no, "o0", "o1", "no");
            // None arrives as an empty optional and leaves the filter fields as the options type
            // sets them. Any number turns the filter on, so no special value of max_ratio has to
            // stand for "no test".
            if (max_ratio) {
                o.grid.ratio_filter = true;
                o.grid.max_ratio = finite_float_setting(*max_ratio, "max_ratio");
            }
            // True in exactly the two mismatched cases: centers None with a distance given (true
            // == true), and centers given without a distance (false == false).
            if (centers.is_none() == center_distance.has_value())
                throw py::value_error(
                    "centers and center_distance are given together or not at all");
            if (!centers.is_none()) {
                o.grid.center_filter = true;
                // Reading the optional is valid because the test above has made sure that a
                // distance comes with the centres.
                o.grid.center_distance = finite_float_setting(*center_distance, "center_distance");
                o.centers = take_centers(centers);
            }
            o.pairs = pair_settings(edges, threshold, box_width, box_height);
            // Area is the first axis and orientation the second, so the grid has shape (na, no).
            return vote_tuple(vote_result, without_gil(ep::vote_area_orient, g, o),
                              {o.grid.area, o.grid.orientation}, {"area", "orientation"});
        },
        vote_area_orient_doc.c_str(), py::arg("strength"), py::arg("orientation"), py::kw_only(),
        py::arg("a0") = 0.0, py::arg("a1") = 1.0, py::arg("na") = ep::default_cells,
        py::arg("o0") = -std::numbers::pi / 2, py::arg("o1") = std::numbers::pi / 2,
        py::arg("no") = ep::default_cells, py::arg("edges") = -1, py::arg("threshold") = 1,
        py::arg("box_width") = ep::default_box, py::arg("box_height") = ep::default_box,
        py::arg("max_ratio") = py::none(), py::arg("centers") = py::none(),
        py::arg("center_distance") = py::none());

    // The joined axis text is a temporary string that lives to the end of this statement. That is
    // long enough, as vote_doc copies what it is given into the string it returns.
    const std::string vote_center_area_doc = vote_doc(
        R"(vote_center_area(strength, orientation, *, y0=0.0, y1=1.0, ny=100, x0=0.0, x1=1.0, nx=100, a0=0.0, a1=1.0, na=100, edges=-1, threshold=1, box_width=25, box_height=25, max_ratio=500.0)
--

The joint vote of hough_center_area: every ellipse swept through a pair of
strong edge points votes for its (y centre, x centre, area) cell.
)",
        (std::string(center_axes_doc) + "\n" + area_axis_doc).c_str(), center_ratio_doc,
        "``y_index``, ``x_index``, ``area_index``, ``count``, ``y``, ``x``, ``area``");
    m.def(
        "vote_center_area",
        [vote_result](py::handle strength, py::handle orientation, double y0, double y1,
                      std::int64_t ny, double x0, double x1, std::int64_t nx, double a0, double a1,
                      std::int64_t na, std::int64_t edges, std::int64_t threshold,
                      std::int64_t box_width, std::int64_t box_height, double max_ratio) {
            gradient_arrays g = take_gradients(strength, orientation);
            ep::center_area_vote_options o;
            o.grid.y = grid_axis(y0, y1, ny, "y0", "y1", "ny");
            o.grid.x = grid_axis(x0, x1, nx, "x0", "x1", "nx");
            o.grid.area = grid_axis(a0, a1, na, "a0", "a1", "na");
            o.grid.max_ratio = finite_float_setting(max_ratio, "max_ratio");
            o.pairs = pair_settings(edges, threshold, box_width, box_height);
            // Three axes here, so the grid has shape (ny, nx, na). The cells multiply: the
            // defaults make 100 * 100 * 100 = 1,000,000 counts, about 4 MB as int32, and doubling
            // all three takes eight times that.
            return vote_tuple(vote_result, without_gil(ep::vote_center_area, g, o),
                              {o.grid.y, o.grid.x, o.grid.area}, {"y", "x", "area"});
        },
        vote_center_area_doc.c_str(), py::arg("strength"), py::arg("orientation"), py::kw_only(),
        py::arg("y0") = 0.0, py::arg("y1") = 1.0, py::arg("ny") = ep::default_cells,
        py::arg("x0") = 0.0, py::arg("x1") = 1.0, py::arg("nx") = ep::default_cells,
        py::arg("a0") = 0.0, py::arg("a1") = 1.0, py::arg("na") = ep::default_cells,
        py::arg("edges") = -1, py::arg("threshold") = 1, py::arg("box_width") = ep::default_box,
        py::arg("box_height") = ep::default_box, py::arg("max_ratio") = 500.0);
}
