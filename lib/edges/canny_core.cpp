#include "edges/canny_core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "common/report.h"
#include "edges/gradient_math.h"
#include "edges/row_passes.h"

namespace {

std::size_t at(std::int32_t r, std::int32_t c, std::size_t cols) {
    return static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c);
}

// The working rows of one run, cols wide each, carved out of one zero-filled
// block: the zeros stay where a pass never writes (the columns outside the
// smoothed and derivative ranges, the zero row).
struct working_rows {
    std::vector<float> block;
    std::int32_t ring_size;  // 2L - 1 rows of the smoothing along rows
    float* ring;
    float* zero_row;
    float* down_smoothed;  // the smoothing down the columns of the current row
    float* gx[2];          // the derivatives of rows r - 1 and r, by r % 2
    float* gy[2];
    double* mag[3];  // the magnitudes of rows r - 2 .. r, by r % 3
    std::vector<double> mag_block;
    std::vector<double> sums;     // the passes' row of sums
    std::vector<double> widened;  // 2L - 1 image rows as doubles, by row % (2L - 1)
    std::vector<std::int32_t> start_columns;

    working_rows(std::int32_t length, std::size_t cols)
        : block((static_cast<std::size_t>(2 * length - 1) + 6) * cols),
          ring_size(2 * length - 1),
          mag_block(3 * cols),
          sums(cols),
          widened(static_cast<std::size_t>(2 * length - 1) * cols),
          start_columns(cols) {
        ring = block.data();
        zero_row = ring + static_cast<std::size_t>(ring_size) * cols;
        down_smoothed = zero_row + cols;
        gx[0] = down_smoothed + cols;
        gx[1] = gx[0] + cols;
        gy[0] = gx[1] + cols;
        gy[1] = gy[0] + cols;
        for (int i = 0; i < 3; ++i)
            mag[i] = mag_block.data() + static_cast<std::size_t>(i) * cols;
    }
};

// Gathers the start pixels of each suppressed row and, at the end, puts them
// in the tracker's order with one counting sort by column.
class start_gatherer {
public:
    start_gatherer(start_pixels* out, std::int32_t rows, std::int32_t cols)
        : out_(out),
          cols_(cols),
          limit_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) / 16) {
        if (out_ != nullptr) {
            out_->in_order.clear();
            out_->complete = false;
        }
    }

    bool wanted() const { return out_ != nullptr && !overflow_; }

    void add_row(std::int32_t r, const std::int32_t* columns, std::int32_t n) {
        if (!wanted() || n == 0)
            return;
        if (columns_.size() + static_cast<std::size_t>(n) > limit_) {
            overflow_ = true;
            columns_ = {};
            rows_ = {};
            return;
        }
        columns_.insert(columns_.end(), columns, columns + n);
        rows_.push_back({r, n});
    }

    void finish() {
        if (out_ == nullptr)
            return;
        out_->complete = !overflow_;
        if (overflow_)
            return;
        std::vector<std::uint32_t> offset(static_cast<std::size_t>(cols_) + 1, 0);
        for (const std::int32_t c : columns_)
            ++offset[static_cast<std::size_t>(c) + 1];
        for (std::size_t c = 1; c < offset.size(); ++c)
            offset[c] += offset[c - 1];
        out_->in_order.resize(columns_.size());
        std::size_t next = 0;
        for (const row_count& rc : rows_)
            for (std::int32_t i = 0; i < rc.count; ++i) {
                const std::int32_t c = columns_[next++];
                out_->in_order[offset[static_cast<std::size_t>(c)]++] = static_cast<std::uint32_t>(
                    static_cast<std::size_t>(rc.row) * static_cast<std::size_t>(cols_) +
                    static_cast<std::size_t>(c));
            }
    }

private:
    struct row_count {
        std::int32_t row, count;
    };
    start_pixels* out_;
    std::int32_t cols_;
    std::size_t limit_;
    bool overflow_ = false;
    std::vector<std::int32_t> columns_;
    std::vector<row_count> rows_;
};

// The passes over the whole image, a row at a time. Row t of the smoothing
// along rows (gsy) is made as soon as the y derivative of row t - L + 1
// needs it and lives in ring slot t % (2L - 1); the smoothing down the
// columns (gsx), both derivatives and the magnitudes of a row are made
// together; suppression of row r - 1 follows the magnitudes of row r.
//
//   smoothed rows and columns   L - 1 .. size - L   (0 outside)
//   gx                          the smoothed rectangle
//   gy                          its rows, columns L .. cols - L - 1 (0 on the two outer columns)
//   magnitudes                  the smoothed rectangle
//   suppression                 rows and columns L .. size - L - 1
void run_rows(const kernel& kern, std::int32_t cols, std::int32_t rows, const std::uint8_t* data,
              const gradient_outputs& out, const row_kernels& passes, working_rows& w,
              start_gatherer& starts) {
    const std::int32_t L = kern.length;
    const std::size_t ucols = static_cast<std::size_t>(cols);
    const std::int32_t r_first = L - 1, r_last = rows - L;
    const std::int32_t c_first = L - 1, c_last = cols - L;
    const std::size_t smoothed_width = static_cast<std::size_t>(c_last - c_first + 1);
    const std::size_t y_width = smoothed_width - 2;

    auto gsy_row = [&](std::int32_t t) -> const float* {
        if (t < r_first || t > r_last)
            return w.zero_row;
        return w.ring + static_cast<std::size_t>(t % w.ring_size) * ucols;
    };
    // With a widened form, each image row is converted to doubles once, in
    // order, into a ring that always holds the 2L - 1 rows around the row
    // being smoothed.
    const bool widened = passes.smooth_widened != nullptr;
    std::int32_t last_widened = -1;
    auto widened_row = [&](std::int32_t t) -> const double* {
        double* row = w.widened.data() + static_cast<std::size_t>(t % w.ring_size) * ucols;
        while (last_widened < t) {
            ++last_widened;
            passes.widen(
                data + at(last_widened, 0, ucols), ucols,
                w.widened.data() + static_cast<std::size_t>(last_widened % w.ring_size) * ucols);
        }
        return row;
    };
    auto make_gsy = [&](std::int32_t t) {
        float* out_row = w.ring + static_cast<std::size_t>(t % w.ring_size) * ucols + L;
        if (widened) {
            row_taps<double> taps;
            taps.centre = widened_row(t) + L;
            for (std::int32_t k = 1; k < L; ++k) {
                taps.near[k] = taps.centre - k;
                taps.far[k] = taps.centre + k;
            }
            passes.smooth_widened(kern, taps, y_width, out_row);
            return;
        }
        row_taps<std::uint8_t> taps;
        taps.sums = w.sums.data();
        taps.centre = data + at(t, L, ucols);
        for (std::int32_t k = 1; k < L; ++k) {
            taps.near[k] = taps.centre - k;
            taps.far[k] = taps.centre + k;
        }
        passes.smooth(kern, taps, y_width, out_row);
    };

    for (std::int32_t t = r_first; t < std::min(r_first + L - 1, r_last + 1); ++t)
        make_gsy(t);
    for (std::int32_t r = r_first; r <= r_last; ++r) {
        if (r + L - 1 <= r_last)
            make_gsy(r + L - 1);

        float* gy = w.gy[r % 2];
        {
            row_taps<float> taps;
            taps.sums = w.sums.data();
            for (std::int32_t k = 1; k < L; ++k) {
                taps.near[k] = gsy_row(r - k) + L;
                taps.far[k] = gsy_row(r + k) + L;
            }
            passes.derive(kern, taps, y_width, gy + L);
        }

        float* gx = w.gx[r % 2];
        if (widened) {
            row_taps<double> taps;
            widened_row(r + L - 1);  // every row the taps reach is in the ring
            taps.centre = widened_row(r) + c_first;
            for (std::int32_t k = 1; k < L; ++k) {
                taps.near[k] = widened_row(r - k) + c_first;
                taps.far[k] = widened_row(r + k) + c_first;
            }
            passes.smooth_widened(kern, taps, smoothed_width, w.down_smoothed + c_first);
        } else {
            row_taps<std::uint8_t> taps;
            taps.sums = w.sums.data();
            taps.centre = data + at(r, c_first, ucols);
            for (std::int32_t k = 1; k < L; ++k) {
                taps.near[k] = taps.centre - static_cast<std::size_t>(k) * ucols;
                taps.far[k] = taps.centre + static_cast<std::size_t>(k) * ucols;
            }
            passes.smooth(kern, taps, smoothed_width, w.down_smoothed + c_first);
        }
        {
            row_taps<float> taps;
            taps.sums = w.sums.data();
            for (std::int32_t k = 1; k < L; ++k) {
                taps.near[k] = w.down_smoothed + c_first - k;
                taps.far[k] = w.down_smoothed + c_first + k;
            }
            passes.derive(kern, taps, smoothed_width, gx + c_first);
        }
        passes.magnitudes(gx + c_first, gy + c_first, smoothed_width, w.mag[r % 3] + c_first);

        if (r < r_first + 2)
            continue;
        const std::int32_t s = r - 1;  // the row to suppress
        suppression_row row;
        row.gx = w.gx[s % 2];
        row.gy = w.gy[s % 2];
        row.up = w.mag[(s - 1) % 3];
        row.mid = w.mag[s % 3];
        row.down = w.mag[r % 3];
        row.c0 = L;
        row.c1 = cols - L - 1;
        const std::size_t offset = at(s, 0, ucols);
        row.derivative_mag =
            out.derivative_mag.empty() ? nullptr : out.derivative_mag.data() + offset;
        row.magnitude = out.magnitude.data() + offset;
        row.orientation = out.orientation.empty() ? nullptr : out.orientation.data() + offset;
        if (starts.wanted()) {
            row.starts = w.start_columns.data();
            row.start_high = out.starts->high;
        }
        starts.add_row(s, w.start_columns.data(), passes.suppress(row));
    }
}

}  // namespace

double gaussian(double t, double s) { return std::exp(-(t * t) / ((s + s) * s)); }

double hypotenuse(double u, double v) { return std::hypot(u, v); }

kernel make_kernel(double sigma, std::FILE* report) {
    kernel kern;
    std::int32_t i = 0;
    for (; i < max_kernel_length; ++i) {
        const double t = static_cast<double>(i);
        const double a = gaussian(t, sigma);
        // "Not greater than" rather than "<=": a NaN also ends the kernel.
        if (!(a > 0.005) && i > 1)
            break;
        const double b = gaussian(t - 0.5, sigma);
        const double c = gaussian(t + 0.5, sigma);
        const double d = gaussian(t, sigma * 0.5);
        kern.G[i] = ((a + b) + c) / 3 / ((sigma * 6.283185) * sigma);
        kern.dG[i] = c - b;
        kern.D2G[i] = d * 1.6 - a;
        if (report != nullptr) {
            report_printf(report, "a,b,c: %lf,%lf,%lf\n", a, b, c);
            report_printf(report, "G[%d]: %lf\n", i, kern.G[i]);
            report_printf(report, "dG[%d]: %lf\n", i, kern.dG[i]);
            report_printf(report, "D2G[%d]: %lf\n", i, kern.D2G[i]);
        }
    }
    kern.length = i;
    return kern;
}

bool sigma_in_range(double sigma) {
    if (!(sigma > 0.0))
        return false;
    const kernel kern = make_kernel(sigma, nullptr);
    // Largest smoothed value: a white image, every weight taken twice but
    // the centre one. Largest derivative: that value times the sum of |dG|,
    // since each difference is of two smoothed values between 0 and it.
    double gain = 0.0;
    double slope = 0.0;
    for (std::int32_t k = 0; k < kern.length; ++k) {
        if (!std::isfinite(kern.G[k]) || !std::isfinite(kern.dG[k]))
            return false;
        gain += (k == 0 ? 1.0 : 2.0) * kern.G[k];
        slope += std::fabs(kern.dG[k]);
    }
    const double smooth_bound = 255.0 * gain;
    const double gradient_bound = smooth_bound * slope;
    return smooth_bound <= static_cast<double>(FLT_MAX) &&
           gradient_bound <= static_cast<double>(FLT_MAX);
}

std::uint8_t strength_byte(double m) {
    const double s = 7.0 * m;
    if (s >= 255.0)
        return 255;
    if (s > 0.0)
        return static_cast<std::uint8_t>(s);
    return 0;
}

std::uint8_t angle_byte(double gx, double gy) {
    const double v = std::atan2(gy, gx) * 40.0 + 128.0;
    // atan2 lies in [-pi, pi], so v lies in [2.34, 253.67]; the test only
    // keeps a NaN away from the cast.
    if (!(v >= 0.0 && v < 256.0))
        return 0;
    return static_cast<std::uint8_t>(v);
}

bool canny_gradients(double sigma, std::int32_t cols, std::int32_t rows,
                     std::span<const std::uint8_t> data, const gradient_outputs& out,
                     std::FILE* report) {
    const kernel kern = make_kernel(sigma, report);
    const std::int32_t L = kern.length;
    // A deviation of 0, not a number, or too small for single precision has
    // no usable kernel (0/0, or weights beyond the float range): no pixel
    // then has a gradient, and the outputs stay 0.
    const bool usable = sigma_in_range(sigma);
    const bool window = cols > 2 * L && rows > 2 * L;
    start_gatherer starts(out.starts, rows, cols);

    report_printf(report, "canny_core: smooth pic\n");
    if (usable && window) {
        try {
            working_rows w(L, static_cast<std::size_t>(cols));
            const bool hypot_fast = out.path != vector_path::plain && hypot_matches_library();
            const row_kernels passes = select_row_kernels(out.path, hypot_fast);
            report_printf(report, "canny_core: find grad\n");
            report_printf(report, "canny_core: non-maximum suppression\n");
            run_rows(kern, cols, rows, data.data(), out, passes, w, starts);
        } catch (const std::bad_alloc&) {
            report_printf(report, "can't alloc gsmooth_x\n");
            return false;
        }
    } else {
        report_printf(report, "canny_core: find grad\n");
        report_printf(report, "canny_core: non-maximum suppression\n");
    }
    starts.finish();
    return true;
}

bool canny_core(double sigma, std::int32_t cols, std::int32_t rows,
                std::span<const std::uint8_t> data, std::span<std::uint8_t> derivative_mag,
                std::span<std::uint8_t> magnitude, std::span<std::uint8_t> orientation,
                std::FILE* report) {
    gradient_outputs out;
    out.derivative_mag = derivative_mag;
    out.magnitude = magnitude;
    out.orientation = orientation;
    return canny_gradients(sigma, cols, rows, data, out, report);
}
