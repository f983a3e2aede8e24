/*
 * Checks images, thresholds and grid sizes, then passes them to the edge, vote and peak code
 * underneath. Each incoming byte image first goes through pack, so that later steps can treat it
 * as one unbroken run of rows times cols bytes. detect_edges runs compute_gradients and feeds its
 * strength image to track_edges. The three vote functions share one path: choose_threshold ranks
 * the magnitudes, run_vote makes a zeroed grid, the matching accumulate function fills it, and the
 * local maxima become the peaks. Nothing is kept between calls, and views stay valid only while
 * the packed object behind them lives.
 */
#include "ellipse_pairs/ellipse_pairs.h"

#include <new>
#include <stdexcept>
#include <string>

#include "common/grid.h"
#include "common/report.h"
#include "common/view_rows.h"
#include "edges/canny_core.h"
#include "edges/hysteresis.h"
#include "geometry/sweep.h"
#include "peaks/peaks.h"
#include "votes/area_orient_votes.h"
#include "votes/center_area_votes.h"
#include "votes/center_votes.h"
#include "votes/edge_threshold.h"

namespace ellipse_pairs {

namespace {

// A bad argument found by the checks below leaves as std::invalid_argument, while failed memory
// leaves as std::bad_alloc, so a caller can tell the two apart.
[[noreturn]] void refuse(const std::string& reason) { throw std::invalid_argument(reason); }

// A view as the layers below read it, rows without gaps: the caller's own
// when it has none, else a view of the copy held with it (a moved vector
// keeps its bytes where they are).
struct packed {
    // Move this struct, never copy it: a copied vector has new storage, and view would still point
    // into the old one.
    std::vector<std::uint8_t> copy;
    image_view view;
};

// The view is taken after the copy has its final place in p, and both leave together, so neither
// can outlive the other.
packed pack(image_view v, const char* what) {
    packed p;
    p.view = packed_rows(v, p.copy, what);
    return p;
}

// A gradient pair packed the same way.
struct packed_pair {
    packed angle, magnitude;
    // Borrows from this pair, so the pair has to be a named local that lasts as long as the view
    // is used.
    gradient_view view() const { return {angle.view, magnitude.view}; }
};

packed_pair pack(const gradient_view& g) {
    // Braces evaluate from left to right, so when both images are bad the angle image is the one
    // reported.
    return {pack(g.angle, "angle image"), pack(g.magnitude, "magnitude image")};
}

// Gives rows * cols after checking that the count fits a signed 32-bit integer, which is what lets
// choose_threshold narrow it without loss.
std::size_t pixel_count(image_view v, const char* what) {
    if (v.rows < 0 || v.cols < 0)
        refuse(std::string(what) + ": negative size " + std::to_string(v.cols) + " x " +
               std::to_string(v.rows));
    // The sign test comes first because a negative side cast to size_t would turn into a huge
    // number. Two 32-bit sides multiply to less than 2^62, so a 64-bit product is exact when it
    // meets the limit.
    const std::size_t n = static_cast<std::size_t>(v.rows) * static_cast<std::size_t>(v.cols);
    if (n > static_cast<std::size_t>(INT32_MAX))
        refuse(std::string(what) + ": more than 2147483647 pixels");
    // A null pointer is accepted for an image of no pixels, such as 0 x 5.
    if (n > 0 && v.pixels == nullptr)
        refuse(std::string(what) + ": no pixels");
    return n;
}

// Takes rows to be adjacent, so a view with gaps must go through pack before it comes here.
std::span<const std::uint8_t> pixels_of(image_view v, const char* what) {
    const std::size_t n = pixel_count(v, what);
    return {v.pixels, n};
}

// The size must match exactly; a larger buffer is refused as well as a smaller one.
void check_buffer(std::span<const std::uint8_t> buffer, std::size_t n, const char* what) {
    if (buffer.size() != n)
        refuse(std::string(what) + " holds " + std::to_string(buffer.size()) + " bytes, not " +
               std::to_string(n));
}

// What passes is 1 <= low <= high <= 255, equal values included. A low above high, such as high 40
// and low 60, is reported as a fault of the upper threshold.
void check_thresholds(std::int32_t high, std::int32_t low) {
    if (high < 0 || high > 255 || high < low)
        refuse("upper threshold out of range");
    if (low <= 0 || low > 255)
        refuse("lower threshold out of range");
}

// The two rasters of a gradient pair, checked to be of one size.
sweep_setup sweep_over(const gradient_view& g, std::int32_t threshold, const pair_search& pairs) {
    const auto angle = pixels_of(g.angle, "angle image");
    const auto magnitude = pixels_of(g.magnitude, "magnitude image");
    // Equal pixel counts are not enough: 4 x 6 and 6 x 4 both hold 24 pixels, yet the same offset
    // means another place in each.
    if (g.angle.rows != g.magnitude.rows || g.angle.cols != g.magnitude.cols)
        refuse("angle and magnitude images differ in size");
    return edge_pair_setup(angle, magnitude, g.angle.rows, g.angle.cols, threshold, pairs.box_width,
                           pairs.box_height);
}

// The number of cells of a grid of these axes; throws unless each has at
// least one cell and the product fits a signed 32-bit count.
std::size_t cell_count(std::span<const axis> axes) {
    long long cells = 1;
    for (const axis& a : axes) {
        if (a.cells < 1)
            refuse("every grid axis needs at least one cell, not " + std::to_string(a.cells));
        // Testing after each factor keeps the running product at or below INT32_MAX, so the next
        // multiplication cannot overflow 64 bits. Axes of 50000 and 50000 cells reach 2500000000
        // and are refused here.
        cells *= a.cells;
        if (cells > INT32_MAX)
            refuse("a vote grid of more than 2147483647 cells");
    }
    return static_cast<std::size_t>(cells);
}

// Only the total is compared, so the caller must lay the counts out in the order of axes; a 4 x 6
// grid passes for a 6 x 4 one.
void check_grid(std::span<const std::int32_t> counts, std::span<const axis> axes) {
    const std::size_t cells = cell_count(axes);
    if (counts.size() != cells)
        refuse("the vote grid holds " + std::to_string(counts.size()) + " counts, not " +
               std::to_string(cells));
}

threshold_choice to_public(const edge_threshold& t) {
    // Filled by position, so a change in the order of threshold_choice's members has to be
    // followed here.
    return {t.threshold, t.nedges, t.ranked, t.max_strength, t.min_strength};
}

// A new grid of these axes, its peaks after fill(counts) has voted.
template <class Fill>
vote_result run_vote(std::span<const axis> axes, const threshold_choice& threshold, Fill fill) {
    // Expects two or three axes, in the order the fill function indexes them: shape and the peak
    // indices are read in that order. With two axes the third size is 1, so the product of shape
    // still equals the number of counts.
    vote_result r;
    r.threshold = threshold;
    r.shape = {axes[0].cells, axes[1].cells, axes.size() == 3 ? axes[2].cells : 1};
    r.counts.assign(cell_count(axes), 0);
    fill(std::span<std::int32_t>(r.counts));
    // One mark per cell: find_local_maxima writes the marks and gather_peaks reads them, so the
    // two calls must keep this order and get the same sizes.
    std::vector<std::int32_t> marks(r.counts.size(), 0);
    std::vector<peak_record> records;
    if (axes.size() == 3) {
        find_local_maxima(r.counts, r.shape[0], r.shape[1], r.shape[2], marks, nullptr);
        records = gather_peaks(r.counts, marks, r.shape[0], r.shape[1], r.shape[2]);
    } else {
        find_local_maxima(r.counts, r.shape[0], r.shape[1], marks, nullptr);
        records = gather_peaks(r.counts, marks, r.shape[0], r.shape[1]);
    }
    r.peaks.reserve(records.size());
    for (const peak_record& p : records)
        r.peaks.push_back({{p.idx1, p.idx2, p.idx3}, p.count});
    return r;
}

}  // namespace

void compute_gradients(image_view in_view, double sigma, std::span<std::uint8_t> strength,
                       std::span<std::uint8_t> orientation, std::FILE* log) {
    // Packing stays outside the try block below, so the row buffer message is not logged when this
    // copy fails.
    const packed packed_in = pack(in_view, "image");
    const image_view in = packed_in.view;
    const auto data = pixels_of(in, "image");
    if (sigma < 0.0)
        refuse("standard deviation out of range");
    check_buffer(strength, data.size(), "the strength image");
    check_buffer(orientation, data.size(), "the orientation image");
    bool complete = false;
    try {
        // Width goes before height here and in thresholding_tracker, while edge_pair_setup takes
        // rows before columns; a square test image would not show a swap.
        complete = canny_core(sigma, in.cols, in.rows, data, {}, strength, orientation, log);
    } catch (const std::bad_alloc&) {
        // The detector names the image-sized arrays it cannot get; its rows
        // of working values are named here.
        report_printf(log, "can't alloc row buffers\n");
        throw;
    }
    // A false return is turned into the same exception as a failed row buffer, so callers handle
    // one kind of memory failure.
    if (!complete)
        throw std::bad_alloc();
}

void track_edges(image_view strength_view, std::int32_t high, std::int32_t low,
                 std::span<std::uint8_t> edges, std::FILE* log) {
    const packed packed_strength = pack(strength_view, "strength image");
    const image_view strength = packed_strength.view;
    const auto s = pixels_of(strength, "strength image");
    check_thresholds(high, low);
    check_buffer(edges, s.size(), "the edge image");
    thresholding_tracker(high, low, strength.cols, strength.rows, edges, s, {}, log);
}

edge_images detect_edges(image_view in_view, const edge_options& options) {
    const packed packed_in = pack(in_view, "image");
    const image_view in = packed_in.view;
    const std::size_t n = pixel_count(in, "image");
    // track_edges checks these again, but testing them now refuses bad thresholds before the three
    // images are allocated and the gradients computed.
    check_thresholds(options.high, options.low);
    edge_images out;
    for (image* i : {&out.edges, &out.strength, &out.orientation}) {
        i->rows = in.rows;
        i->cols = in.cols;
        // Sized before the calls below, which write into these buffers and refuse any whose length
        // differs from the pixel count.
        i->pixels.assign(n, 0);
    }
    compute_gradients(in, options.sigma, out.strength.pixels, out.orientation.pixels);
    track_edges(out.strength.view(), options.high, options.low, out.edges.pixels);
    return out;
}

image to_grey(colour_view in) {
    image out;
    out.pixels = grey_rows(in);
    out.rows = in.rows;
    out.cols = in.cols;
    return out;
}

threshold_choice choose_threshold(image_view magnitude_view, const pair_search& pairs) {
    const packed packed_magnitude = pack(magnitude_view, "magnitude image");
    const auto m = pixels_of(packed_magnitude.view, "magnitude image");
    const auto picsize = static_cast<std::int32_t>(m.size());
    const auto t = choose_edge_threshold(m, picsize, pairs.edge_count, pairs.threshold);
    // No result means an edge count that the image cannot supply; for 100 pixels the message gives
    // 1 to 99.
    if (!t)
        refuse("edge count " + std::to_string(pairs.edge_count) + " is outside 1 to " +
               std::to_string(static_cast<long long>(picsize) - 1));
    return to_public(*t);
}

float cell_center(const axis& a, std::int32_t index) {
    const axis_cells cells(a);
    // The half moves from the cell's lower edge to its middle: with start 10 and width 2, index 3
    // gives 10 + 3.5 * 2 = 17.
    return cells.start + (static_cast<float>(index) + 0.5f) * cells.width;
}

void accumulate_centers(const gradient_view& g_view, std::int32_t threshold, const center_grid& grid,
                        const pair_search& pairs, std::span<std::int32_t> counts, std::FILE* log) {
    const packed_pair packed_g = pack(g_view);
    const gradient_view g = packed_g.view();
    // This order must match the axes in vote_centers, since check_grid sees only the product of
    // the sizes.
    const axis axes[] = {grid.y, grid.x};
    check_grid(counts, axes);
    center_votes::accum2(sweep_over(g, threshold, pairs), grid, counts, log);
}

void accumulate_area_orient(const gradient_view& g_view, std::int32_t threshold,
                            const area_orient_grid& grid, std::span<const center_point> centers,
                            const pair_search& pairs, std::span<std::int32_t> counts,
                            std::FILE* log) {
    const packed_pair packed_g = pack(g_view);
    const gradient_view g = packed_g.view();
    const axis axes[] = {grid.area, grid.orientation};
    check_grid(counts, axes);
    area_orient_votes::accum2(sweep_over(g, threshold, pairs), grid, centers, counts, log);
}

void accumulate_center_area(const gradient_view& g_view, std::int32_t threshold,
                            const center_area_grid& grid, const pair_search& pairs,
                            std::span<std::int32_t> counts, std::FILE* log) {
    const packed_pair packed_g = pack(g_view);
    const gradient_view g = packed_g.view();
    const axis axes[] = {grid.y, grid.x, grid.area};
    check_grid(counts, axes);
    center_area_votes::accum3(sweep_over(g, threshold, pairs), grid, counts, log);
}

vote_result vote_centers(const gradient_view& g_view, const center_vote_options& options) {
    // Packed once here, so choose_threshold and accumulate_centers, which pack again, find rows
    // without gaps and make no further copy.
    const packed_pair packed_g = pack(g_view);
    const gradient_view g = packed_g.view();
    // Chosen before run_vote, so a bad edge count is refused before any grid is allocated.
    const threshold_choice t = choose_threshold(g.magnitude, options.pairs);
    const axis axes[] = {options.grid.y, options.grid.x};
    // Capturing by reference is sound because run_vote calls the lambda before it returns and does
    // not store it.
    return run_vote(axes, t, [&](std::span<std::int32_t> counts) {
        accumulate_centers(g, t.threshold, options.grid, options.pairs, counts);
    });
}

vote_result vote_area_orient(const gradient_view& g_view, const area_orient_vote_options& options) {
    const packed_pair packed_g = pack(g_view);
    const gradient_view g = packed_g.view();
    const threshold_choice t = choose_threshold(g.magnitude, options.pairs);
    const axis axes[] = {options.grid.area, options.grid.orientation};
    return run_vote(axes, t, [&](std::span<std::int32_t> counts) {
        // The centers come ready from the options and are not an axis, so votes for all of them go
        // to the one grid.
        accumulate_area_orient(g, t.threshold, options.grid, options.centers, options.pairs,
                               counts);
    });
}

vote_result vote_center_area(const gradient_view& g_view, const center_area_vote_options& options) {
    const packed_pair packed_g = pack(g_view);
    const gradient_view g = packed_g.view();
    const threshold_choice t = choose_threshold(g.magnitude, options.pairs);
    // Three axes send run_vote down its three-index path, so each peak's indices read y, x, area.
    const axis axes[] = {options.grid.y, options.grid.x, options.grid.area};
    return run_vote(axes, t, [&](std::span<std::int32_t> counts) {
        accumulate_center_area(g, t.threshold, options.grid, options.pairs, counts);
    });
}

}  // namespace ellipse_pairs
