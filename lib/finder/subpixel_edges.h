#pragma once
// Edge points with sub-pixel positions, for fitting: the image smoothed by a
// Gaussian, its gradient by central differences, and the gradient
// magnitude's maxima along the row or the column (whichever lies closer to
// the gradient's direction), each placed at the vertex of the parabola
// through the magnitude there and at its two neighbours. Points are kept
// where the magnitude reaches a lower threshold; a grid of buckets finds
// them by position. The pixels of the points connected to one that reaches
// an upper threshold are the tracked edges, from which chains are linked.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ellipse_pairs/types.h"

namespace finder {

struct edge_point {
    float x, y;      // pixels, the centre of the first column at x = 0
    float nx, ny;    // unit gradient (towards the brighter side)
    float strength;  // gradient magnitude, grey levels per pixel
    // The square of the edge's width, pixels^2: the sigma of a Gaussian
    // profile through the magnitude and its two neighbours, across the
    // edge. A step blurred by the image and then by the smoothing here has
    // this profile, and its curved edges' maxima lie width2 k / 2 towards
    // their centres of curvature (k the curvature). 0 where the three do
    // not make a peak.
    float width2;
};

// The points in square buckets of bucket_size pixels, row-major.
class edge_map {
public:
    edge_map() = default;
    edge_map(std::vector<edge_point> points, std::int32_t rows, std::int32_t cols);
    // The points of the parts one after the other, as though they were one
    // vector, without a copy of them all; the parts are sorted side by side
    // on up to `threads` threads (a part is best a strip of rows).
    edge_map(std::span<const std::vector<edge_point>> parts, std::int32_t rows, std::int32_t cols,
             int threads = 1);

    std::span<const edge_point> points() const { return points_; }
    std::int32_t rows() const { return rows_; }
    std::int32_t cols() const { return cols_; }

    // At most two intervals of x, in increasing order and apart, that a
    // row of bucket middles is scanned over.
    struct x_spans {
        int count = 0;
        double lo[2], hi[2];
    };

    // For every bucket that meets the rectangle [x0, x1] x [y0, y1]
    // (pixels) and whose middle (x, y) passes keep(x, y) (callers rule out
    // the buckets no curve of theirs comes near), visit(first, count): its
    // points are first to first + count - 1, row by row of buckets, left to
    // right. A superset of the points inside. spans(y) gives the intervals
    // of x in which the middles at height y that pass keep lie (a superset:
    // the scan reaches a bucket beyond each end, and keep decides), so that
    // a large curve's band is scanned without the buckets inside it.
    template <class Spans, class Keep, class Visit>
    void visit_buckets_where(double x0, double y0, double x1, double y1, Spans&& spans, Keep&& keep,
                             Visit&& visit) const {
        if (points_.empty())
            return;
        const std::int32_t b0 = bucket_of(x0, bucket_cols_), b1 = bucket_of(x1, bucket_cols_);
        const std::int32_t r0 = bucket_of(y0, bucket_rows_), r1 = bucket_of(y1, bucket_rows_);
        for (std::int32_t r = r0; r <= r1; ++r) {
            const double y = (r + 0.5) * bucket_size - 0.5;
            const x_spans s = spans(y);
            std::int32_t last = b0 - 1;  // the last bucket scanned in this row
            for (int k = 0; k < s.count; ++k) {
                // Bucket b's middle lies at x = (b + 0.5) * size - 0.5.
                const std::int32_t from = std::max(
                    {last + 1, b0, column_below((s.lo[k] + 0.5) / bucket_size - 0.5, b0) - 1});
                const std::int32_t to =
                    std::min(b1, column_below((s.hi[k] + 0.5) / bucket_size - 0.5, b0) + 1);
                for (std::int32_t b = from; b <= to; ++b) {
                    last = b;
                    if (!keep((b + 0.5) * bucket_size - 0.5, y))
                        continue;
                    const std::size_t cell =
                        static_cast<std::size_t>(r) * static_cast<std::size_t>(bucket_cols_) +
                        static_cast<std::size_t>(b);
                    if (start_[cell + 1] > start_[cell])
                        visit(start_[cell], start_[cell + 1] - start_[cell]);
                }
            }
        }
    }

    static constexpr std::int32_t bucket_size = 8;

private:
    // floor(v), held within [below - 1, bucket_cols_] (v may be huge or
    // not a number).
    std::int32_t column_below(double v, std::int32_t below) const {
        if (!(v >= below - 1.0))
            return below - 1;
        if (v >= bucket_cols_)
            return bucket_cols_;
        return static_cast<std::int32_t>(std::floor(v));
    }

    static std::int32_t bucket_of(double v, std::int32_t n) {
        const double b = std::floor((v + 0.5) / bucket_size);
        return b < 0 ? 0 : b >= n ? n - 1 : static_cast<std::int32_t>(b);
    }

    std::vector<edge_point> points_;   // sorted by bucket
    std::vector<std::int32_t> start_;  // bucket b holds points start_[b] .. start_[b + 1] - 1
    std::int32_t rows_ = 0, cols_ = 0, bucket_rows_ = 0, bucket_cols_ = 0;
};

// The standard deviation of the image's noise, in grey levels, from the
// mean absolute response of a second-difference operator that cancels
// every plane (Immerkaer's estimate).
// The rows are summed on up to `threads` threads and added in order: the
// same estimate for any number.
double noise_sigma(ellipse_pairs::image_view image, int threads = 1);

// The standard deviation of one gradient component that noise of unit
// standard deviation gives after smoothing with sigma (the same operator as
// detect_subpixel_edges).
double gradient_noise_gain(double sigma);

// The edge points of an image, and its tracked edge pixels.
struct subpixel_edges {
    edge_map map;  // the points of magnitude at least low
    std::vector<std::uint8_t>
        tracked;  // rows x cols: 255 where a point connects (8 ways) to one of at least high
};

// Hysteresis on flags of rows x cols pixels (1 a candidate, 2 a start, 0
// neither; none within two pixels of the border): every candidate
// connected (8 ways) to a start becomes 255, every other flag 0. Strips of
// rows are flooded side by side, each within its own rows; what reaches
// the rows where strips meet is carried across and the strips flooded
// again from there, until nothing more is reached. The flooded set is the
// one connected set whatever the order, so any number of threads gives
// the same flags.
void track_starts(std::uint8_t* flag, std::size_t rows, std::size_t cols, int threads);

// The rows' work is shared among up to `threads` threads; the result is
// the same for any number.
subpixel_edges detect_subpixel_edges(ellipse_pairs::image_view image, double sigma, double low,
                                     double high, int threads = 1);

}  // namespace finder
