#pragma once
// ellipse_pairs: Canny edges and the edge-pair Hough votes on images in
// memory. Every pair of strong edge points, with the tangents their gradient
// directions give, fixes a family of conics through both points; each vote
// sweeps the families of all pairs within a search box and counts, in a
// grid, the centre, area or orientation of every swept ellipse. The cells
// with the most votes are the ellipses found.
//
// The functions read nothing but their arguments and write no files; they
// print nothing unless given a log stream. Invalid settings throw
// std::invalid_argument with a one-line reason; memory that cannot be had
// throws std::bad_alloc. Units and layouts are those of types.h: images row
// after row, votes in frame units (the image is the unit square).

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "ellipse_pairs/types.h"
#include "ellipse_pairs/version.h"

namespace ellipse_pairs {

// An image the library hands back: rows x cols bytes.
struct image {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<std::uint8_t> pixels;

    image_view view() const { return {pixels.data(), rows, cols}; }
};

// ---- Edges -----------------------------------------------------------------

struct edge_options {
    double sigma = 1.0;       // standard deviation of the Gaussian, in pixels; not negative
    std::int32_t high = 255;  // upper hysteresis threshold on the strength byte, 0 to 255
    std::int32_t low = 1;     // lower threshold, 1 to 255, not above high
};

// The edge image and the gradient pair of an image. strength holds 7 times
// the gradient magnitude, truncated and capped at 255, at the pixels that
// non-maximum suppression keeps; orientation the gradient direction there,
// atan2(gy, gx) x 40 + 128 truncated (128: brighter to the right, 190:
// brighter downwards); both are 0 elsewhere. edges holds the strength of
// the pixels that hysteresis tracking keeps. A border of about 3.3 sigma
// pixels (the kernel length) stays 0.
struct edge_images {
    image edges;
    image strength;
    image orientation;
};

// The gradient pair of `in` into strength and orientation, rows x cols
// bytes each, which the caller has zero-filled. A sigma of 0 or one whose
// kernel is not a number finds no gradient: both stay 0. The report lines
// (kernel, passes) go to log. Throws for a negative sigma or buffers of the
// wrong size, and std::bad_alloc when memory for the working arrays cannot be
// had, after a line on log naming them ("can't alloc gsmooth_x", ...,
// "can't alloc row buffers").
void compute_gradients(image_view in, double sigma, std::span<std::uint8_t> strength,
                       std::span<std::uint8_t> orientation, std::FILE* log = nullptr);

// Hysteresis tracking of a strength image into edges (rows x cols bytes):
// walks start at pixels of strength >= high and follow neighbours of
// strength >= low, without branching. Throws unless 1 <= low <= high <= 255.
void track_edges(image_view strength, std::int32_t high, std::int32_t low,
                 std::span<std::uint8_t> edges, std::FILE* log = nullptr);

// Both steps, with new images.
edge_images detect_edges(image_view in, const edge_options& options = {});

// A colour image made grey by the luma weights 0.299 R + 0.587 G + 0.114
// B, rounded: the grey find_ellipses(1) finds ellipses in.
image to_grey(colour_view in);

// ---- Votes -----------------------------------------------------------------

// A gradient pair as the votes read it: the orientation (angle) bytes and
// the strength (magnitude) bytes of one image, of equal size.
struct gradient_view {
    image_view angle;
    image_view magnitude;
};

// The strength threshold a pair_search gives on a strength image.
struct threshold_choice {
    std::int32_t threshold = 1;     // an edge point has strength >= threshold
    std::int32_t edge_count = 0;    // the count asked for, -1 filled in; 0 for a fixed threshold
    bool ranked = false;            // chosen by rank (edge_count above 0)
    std::int32_t max_strength = 0;  // when ranked: the largest and smallest strength
    std::int32_t min_strength = 0;
};

// Throws when edge_count lies outside 1 to rows x cols - 1 (other than -1
// and 0).
threshold_choice choose_threshold(image_view magnitude, const pair_search& pairs);

// One local maximum of a grid: its cell indices along each axis (the third
// is 0 in a two-axis grid) and its count.
struct peak {
    std::array<std::int32_t, 3> index{};
    std::int32_t count = 0;
};

// A filled grid and its peaks.
struct vote_result {
    std::array<std::int32_t, 3> shape{};  // cells along each axis; the third is 1 for two axes
    std::vector<std::int32_t> counts;     // row-major, first axis slowest
    // The interior cells that are at least as high as all their neighbours
    // and tie with at most one, by falling count (equal counts in grid
    // order). Cells on the border of the grid are never peaks.
    std::vector<peak> peaks;
    threshold_choice threshold;
};

// The value at the middle of cell `index` of an axis.
float cell_center(const axis& a, std::int32_t index);

// The votes into a grid the caller owns and has zero-filled (counts holds
// the product of the grid's cells), with the edge points of strength >=
// threshold and the search box of pairs (its edge_count and threshold are
// not used here). The sweep's report lines go to log.
void accumulate_centers(const gradient_view& g, std::int32_t threshold, const center_grid& grid,
                        const pair_search& pairs, std::span<std::int32_t> counts,
                        std::FILE* log = nullptr);
void accumulate_area_orient(const gradient_view& g, std::int32_t threshold,
                            const area_orient_grid& grid, std::span<const center_point> centers,
                            const pair_search& pairs, std::span<std::int32_t> counts,
                            std::FILE* log = nullptr);
void accumulate_center_area(const gradient_view& g, std::int32_t threshold,
                            const center_area_grid& grid, const pair_search& pairs,
                            std::span<std::int32_t> counts, std::FILE* log = nullptr);

// A whole vote: the threshold, a new grid, the votes and the peaks.
vote_result vote_centers(const gradient_view& g, const center_vote_options& options = {});
vote_result vote_area_orient(const gradient_view& g, const area_orient_vote_options& options = {});
vote_result vote_center_area(const gradient_view& g, const center_area_vote_options& options = {});

}  // namespace ellipse_pairs
