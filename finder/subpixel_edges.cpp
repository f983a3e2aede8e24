/*
 * Finds edge points to a fraction of a pixel in an 8-bit grey image and files them by position.
 * The detector smooths the image, takes central differences, keeps pixels whose gradient is strong
 * enough and a maximum along the nearer image axis, and shifts each one to the peak of a parabola.
 * The points then go to the edge map, which groups them by square bucket in one flat array. Two
 * further functions measure the image's noise and how much of it reaches a gradient component;
 * they share the smoothing kernel but do not call the detector.
 */
#include "finder/subpixel_edges.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace finder {

namespace {

// The normalised Gaussian of sigma, radius ceil(3 sigma) (at least 1).
std::vector<float> gaussian_taps(double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<float> taps(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        // A sigma of 0 would divide by zero here; the taps become 0, 1, 0 instead, and smoothing
        // then leaves the image unchanged.
        const double v = sigma > 0 ? std::exp(-0.5 * i * i / (sigma * sigma)) : (i == 0 ? 1.0 : 0.0);
        taps[static_cast<std::size_t>(i + radius)] = static_cast<float>(v);
        sum += v;
    }
    // Dividing by the sum makes the taps add up to 1 (within rounding), so flat areas keep their
    // grey value.
    for (float& t : taps)
        t = static_cast<float>(t / sum);
    return taps;
}

// Separable smoothing with the borders repeated.
std::vector<float> smooth(ellipse_pairs::image_view image, double sigma) {
    const std::vector<float> taps = gaussian_taps(sigma);
    const int radius = static_cast<int>(taps.size() / 2);
    const std::size_t rows = static_cast<std::size_t>(image.rows), cols = static_cast<std::size_t>(image.cols);
    std::vector<float> across(rows * cols), out(rows * cols);
    // The padded row holds radius extra pixels at each end, so line[c + k] is pixel c + k - radius
    // and the inner loop needs no border test.
    std::vector<float> line(cols + 2 * static_cast<std::size_t>(radius));
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = image.pixels + r * cols;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Signed arithmetic matters: i - radius is negative in the left padding. The clamp
            // needs at least one column.
            const long c = std::clamp<long>(static_cast<long>(i) - radius, 0, static_cast<long>(cols) - 1);
            line[i] = src[c];
        }
        float* dst = across.data() + r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            float s = 0;
            for (std::size_t k = 0; k < taps.size(); ++k)
                s += taps[k] * line[c + k];
            dst[c] = s;
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        float* dst = out.data() + r * cols;
        std::fill(dst, dst + cols, 0.0f);
        for (std::size_t k = 0; k < taps.size(); ++k) {
            const long rr = std::clamp<long>(static_cast<long>(r) + static_cast<long>(k) - radius, 0,
                                             static_cast<long>(rows) - 1);
            const float* src = across.data() + static_cast<std::size_t>(rr) * cols;
            for (std::size_t c = 0; c < cols; ++c)
                dst[c] += taps[k] * src[c];
        }
    }
    return out;
}

}  // namespace

// A counting sort by bucket: count, sum, then place. Points of one bucket end up adjacent and keep
// their input order.
edge_map::edge_map(std::vector<edge_point> points, std::int32_t rows, std::int32_t cols)
    : rows_(rows), cols_(cols) {
    bucket_rows_ = std::max<std::int32_t>(1, (rows + bucket_size - 1) / bucket_size);
    bucket_cols_ = std::max<std::int32_t>(1, (cols + bucket_size - 1) / bucket_size);
    const std::size_t buckets = static_cast<std::size_t>(bucket_rows_) * static_cast<std::size_t>(bucket_cols_);
    // Counts are stored one place up, so that the running sum turns them into start positions:
    // buckets of 2, 0 and 3 points give 0, 2, 0, 3 and then 0, 2, 2, 5.
    std::vector<std::int32_t> count(buckets + 1, 0);
    auto bucket_index = [&](const edge_point& p) {
        return static_cast<std::size_t>(bucket_of(p.y, bucket_rows_)) * static_cast<std::size_t>(bucket_cols_) +
               static_cast<std::size_t>(bucket_of(p.x, bucket_cols_));
    };
    for (const edge_point& p : points)
        ++count[bucket_index(p) + 1];
    for (std::size_t b = 0; b < buckets; ++b)
        count[b + 1] += count[b];
    // Copied before the placing loop, which advances count. Bucket b occupies start_[b] up to but
    // not including start_[b + 1].
    start_ = count;
    points_.resize(points.size());
    for (const edge_point& p : points)
        points_[static_cast<std::size_t>(count[bucket_index(p)]++)] = p;
}

double noise_sigma(ellipse_pairs::image_view image) {
    if (image.rows < 3 || image.cols < 3)
        return 0.0;
    const std::size_t cols = static_cast<std::size_t>(image.cols);
    double sum = 0;
    for (std::int32_t r = 1; r + 1 < image.rows; ++r) {
        const std::uint8_t* up = image.pixels + static_cast<std::size_t>(r - 1) * cols;
        const std::uint8_t* mid = up + cols;
        const std::uint8_t* down = mid + cols;
        for (std::size_t c = 1; c + 1 < cols; ++c) {
            // A second difference across times one down: it is zero on linear ramps and on
            // straight horizontal or vertical edges, so mostly noise and fine texture remain.
            const int v = up[c - 1] - 2 * up[c] + up[c + 1] - 2 * mid[c - 1] + 4 * mid[c] - 2 * mid[c + 1] +
                          down[c - 1] - 2 * down[c] + down[c + 1];
            sum += std::abs(v);
        }
    }
    const double n = static_cast<double>(image.rows - 2) * static_cast<double>(image.cols - 2);
    // The squared mask weights add up to 36, so independent noise of deviation sigma gives v a
    // deviation of 6 sigma; sqrt(pi / 2) turns a Gaussian's mean absolute value into its
    // deviation.
    return std::sqrt(std::numbers::pi / 2.0) * sum / (6.0 * n);
}

// Returns the standard deviation of gx or gy for independent pixel noise of deviation 1. The
// combined filter is a product of a row and a column filter, so its sum of squares is the product
// of theirs. Sigma 0 gives sqrt(0.5 * 1), about 0.707.
double gradient_noise_gain(double sigma) {
    const std::vector<float> g = gaussian_taps(sigma);
    const std::size_t n = g.size();
    double along = 0, across = 0;
    for (std::size_t i = 0; i < n + 2; ++i) {
        // Tap i of (g shifted by one minus g shifted the other way) / 2.
        const double left = i >= 2 && i - 2 < n ? g[i - 2] : 0.0;
        const double right = i < n ? g[i] : 0.0;
        const double d = 0.5 * (left - right);
        along += d * d;
    }
    for (float v : g)
        across += static_cast<double>(v) * v;
    return std::sqrt(along * across);
}

edge_map detect_subpixel_edges(ellipse_pairs::image_view image, double sigma, double threshold) {
    const std::int32_t rows = image.rows, cols = image.cols;
    if (rows < 3 || cols < 3)
        return edge_map({}, rows, cols);
    const std::vector<float> s = smooth(image, sigma);
    const std::size_t ucols = static_cast<std::size_t>(cols);
    std::vector<float> gx(s.size(), 0.0f), gy(s.size(), 0.0f), mag(s.size(), 0.0f);
    for (std::int32_t r = 1; r + 1 < rows; ++r)
        for (std::int32_t c = 1; c + 1 < cols; ++c) {
            const std::size_t p = static_cast<std::size_t>(r) * ucols + static_cast<std::size_t>(c);
            gx[p] = 0.5f * (s[p + 1] - s[p - 1]);
            gy[p] = 0.5f * (s[p + ucols] - s[p - ucols]);
            mag[p] = std::hypot(gx[p], gy[p]);
        }
    const float t = static_cast<float>(threshold);
    std::vector<edge_point> points;
    // Starts two pixels in, because the outermost ring of mag was left at zero and would make a
    // false neighbour in the maximum test.
    for (std::int32_t r = 2; r + 2 < rows; ++r)
        for (std::int32_t c = 2; c + 2 < cols; ++c) {
            const std::size_t p = static_cast<std::size_t>(r) * ucols + static_cast<std::size_t>(c);
            const float m = mag[p];
            // Written as a negation so that a threshold that is not a number rejects every pixel.
            if (!(m >= t))
                continue;
            const bool along_row = std::fabs(gx[p]) >= std::fabs(gy[p]);
            const std::size_t step = along_row ? 1 : ucols;
            const float before = mag[p - step], after = mag[p + step];
            // A maximum along the chosen axis; a tie goes to the first of
            // two equal pixels so that a plateau gives one point.
            if (!(m > before && m >= after))
                continue;
            const float curve = before - 2.0f * m + after;
            // The vertex of the parabola through the three magnitudes, between -0.5 and 0.5 pixel
            // from the centre. For 4, 10, 8 the curve is -8 and the offset 0.5 * -4 / -8 = 0.25,
            // towards the larger neighbour.
            const float offset = curve < 0.0f ? 0.5f * (before - after) / curve : 0.0f;
            edge_point e;
            e.x = static_cast<float>(c) + (along_row ? offset : 0.0f);
            e.y = static_cast<float>(r) + (along_row ? 0.0f : offset);
            // The unit normal points from dark to bright. Here m exceeds a neighbour's magnitude,
            // which is at least 0, so the divisor is not zero even with a threshold of 0.
            e.nx = gx[p] / m;
            e.ny = gy[p] / m;
            e.strength = m;
            points.push_back(e);
        }
    return edge_map(std::move(points), rows, cols);
}

}  // namespace finder
