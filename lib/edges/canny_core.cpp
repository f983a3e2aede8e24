#include "edges/canny_core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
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
    float* gx[4];          // the derivatives of rows r - 3 .. r, by r % 4
    float* gy[4];
    double* mag[3];      // the magnitudes of three consecutive rows, by row % 3
    float* estimate[3];  // or their single-precision estimates
    std::vector<double> mag_block;
    std::vector<double> sums;     // the passes' row of sums
    std::vector<double> widened;  // 2L - 1 image rows as doubles, by row % (2L - 1)
    std::vector<std::int32_t> start_columns;
    std::vector<std::uint8_t> orientation_ring;  // L + 1 rows, by row % (L + 1)
    // The reach flags of rows r - 2 .. r by r % 3, one byte per block of
    // eight window columns with a 0 on either side, and a row of zeros for
    // the rows outside the window; near_reach[i][b] is flag b - 1, b or b + 1
    // of reach[i] (indexed without the padding).
    std::vector<std::uint8_t> reach_block;
    std::size_t reach_width;
    std::uint8_t* reach[4];
    std::uint8_t* near_reach[3];

    working_rows(std::int32_t length, std::size_t cols)
        : block((static_cast<std::size_t>(2 * length - 1) + 13) * cols),
          ring_size(2 * length - 1),
          mag_block(3 * cols),
          sums(cols),
          widened(static_cast<std::size_t>(2 * length - 1) * cols),
          start_columns(cols),
          reach_width((cols + 7) / 8 + 2) {
        ring = block.data();
        zero_row = ring + static_cast<std::size_t>(ring_size) * cols;
        down_smoothed = zero_row + cols;
        for (int i = 0; i < 4; ++i) {
            gx[i] = down_smoothed + static_cast<std::size_t>(1 + i) * cols;
            gy[i] = down_smoothed + static_cast<std::size_t>(5 + i) * cols;
        }
        for (int i = 0; i < 3; ++i) {
            mag[i] = mag_block.data() + static_cast<std::size_t>(i) * cols;
            estimate[i] = down_smoothed + static_cast<std::size_t>(9 + i) * cols;
        }
        reach_block.resize(7 * reach_width);
        for (int i = 0; i < 4; ++i)
            reach[i] = reach_block.data() + static_cast<std::size_t>(i) * reach_width;
        for (int i = 0; i < 3; ++i)
            near_reach[i] = reach[3] + static_cast<std::size_t>(1 + i) * reach_width;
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
// columns (gsx) and both derivatives of a row are made together. With every
// byte wanted, the magnitudes of row r follow at once and suppression of row
// r - 1 after them. With only the strong bytes wanted (least_strength, and
// neither derivative_mag nor orientation), the reach flags of row r follow
// instead; then the magnitudes of row r - 1 where a flag of rows r - 2 .. r
// lies in the same block of eight columns or a neighbouring one, and the
// suppression of row r - 2 in its flagged blocks: every magnitude that
// suppression reads is then exact, and every pixel left out keeps its 0.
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

    auto make_gradient = [&](std::int32_t r) {
        if (r + L - 1 <= r_last)
            make_gsy(r + L - 1);

        float* gy = w.gy[r % 4];
        {
            row_taps<float> taps;
            taps.sums = w.sums.data();
            for (std::int32_t k = 1; k < L; ++k) {
                taps.near[k] = gsy_row(r - k) + L;
                taps.far[k] = gsy_row(r + k) + L;
            }
            passes.derive(kern, taps, y_width, gy + L);
        }

        float* gx = w.gx[r % 4];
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
        row_taps<float> taps;
        taps.sums = w.sums.data();
        for (std::int32_t k = 1; k < L; ++k) {
            taps.near[k] = w.down_smoothed + c_first - k;
            taps.far[k] = w.down_smoothed + c_first + k;
        }
        passes.derive(kern, taps, smoothed_width, gx + c_first);
    };

    // Where the orientation bytes of row s go: straight into the output, or,
    // when the output is the image itself, into a ring of L + 1 rows from
    // which row s is copied once no pass reads image row s again (after the
    // gradient of row s + L - 1).
    const bool over_data = out.orientation_over_data && !out.orientation.empty();
    std::int32_t next_copied = L;
    auto orientation_row = [&](std::int32_t s) -> std::uint8_t* {
        if (out.orientation.empty())
            return nullptr;
        if (!over_data)
            return out.orientation.data() + at(s, 0, ucols);
        return w.orientation_ring.data() + static_cast<std::size_t>(s % (L + 1)) * ucols;
    };
    auto copy_orientation_rows = [&](std::int32_t last) {
        for (; over_data && next_copied <= last; ++next_copied)
            std::memcpy(
                out.orientation.data() + at(next_copied, 0, ucols),
                w.orientation_ring.data() + static_cast<std::size_t>(next_copied % (L + 1)) * ucols,
                ucols);
    };
    if (over_data)
        w.orientation_ring.assign(static_cast<std::size_t>(L + 1) * ucols, 0);

    // Suppression of row s in columns c0 .. c1, its starts after the n
    // already gathered for the row; returns the new count.
    const std::int32_t window_first = L, window_last = cols - L - 1;
    const std::int32_t window_last_row = rows - L - 1;
    // With an estimated form, suppression reads the estimates and the
    // gradients of the rows around; otherwise the exact magnitudes.
    const bool estimated = passes.suppress_estimated != nullptr;
    auto suppress = [&](std::int32_t s, std::int32_t c0, std::int32_t c1, std::int32_t n) {
        suppression_row row;
        row.gx = w.gx[s % 4];
        row.gy = w.gy[s % 4];
        if (estimated) {
            row.gx_up = w.gx[(s - 1) % 4];
            row.gy_up = w.gy[(s - 1) % 4];
            row.gx_down = w.gx[(s + 1) % 4];
            row.gy_down = w.gy[(s + 1) % 4];
            row.up_estimate = w.estimate[(s - 1) % 3];
            row.mid_estimate = w.estimate[s % 3];
            row.down_estimate = w.estimate[(s + 1) % 3];
        } else {
            row.up = w.mag[(s - 1) % 3];
            row.mid = w.mag[s % 3];
            row.down = w.mag[(s + 1) % 3];
        }
        row.c0 = c0;
        row.c1 = c1;
        const std::size_t offset = at(s, 0, ucols);
        row.derivative_mag =
            out.derivative_mag.empty() ? nullptr : out.derivative_mag.data() + offset;
        row.magnitude = out.magnitude.data() + offset;
        row.orientation = orientation_row(s);
        if (starts.wanted()) {
            row.starts = w.start_columns.data() + n;
            row.start_high = out.starts->high;
        }
        return n + (estimated ? passes.suppress_estimated(row) : passes.suppress(row));
    };

    for (std::int32_t t = r_first; t < std::min(r_first + L - 1, r_last + 1); ++t)
        make_gsy(t);

    const bool lean =
        out.least_strength > 0 && out.derivative_mag.empty() && out.orientation.empty();
    // The magnitudes, or their estimates, of row q in columns lo .. hi.
    auto magnitudes = [&](std::int32_t q, std::int32_t lo, std::int32_t hi) {
        const auto n = static_cast<std::size_t>(hi - lo + 1);
        if (estimated)
            passes.estimates(w.gx[q % 4] + lo, w.gy[q % 4] + lo, n, w.estimate[q % 3] + lo);
        else
            passes.magnitudes(w.gx[q % 4] + lo, w.gy[q % 4] + lo, n, w.mag[q % 3] + lo);
    };
    if (!lean) {
        for (std::int32_t r = r_first; r <= r_last; ++r) {
            make_gradient(r);
            magnitudes(r, c_first, c_last);
            if (r < r_first + 2)
                continue;
            starts.add_row(r - 1, w.start_columns.data(),
                           suppress(r - 1, window_first, window_last, 0));
            copy_orientation_rows(r - L);
        }
        copy_orientation_rows(window_last_row);
        return;
    }

    // Block b covers window columns window_first + 8b .. + 7; its flag is at
    // index b + 1 of a row of flags.
    const auto window_width = static_cast<std::size_t>(window_last - window_first + 1);
    const auto blocks = static_cast<std::int32_t>((window_width + 7) / 8);
    const float floor_sq = reach_floor(out.least_strength);
    std::uint8_t* const no_reach = w.reach[3];
    auto reach_row = [&](std::int32_t t) -> const std::uint8_t* {
        return t < window_first || t > window_last_row ? no_reach : w.reach[t % 3];
    };
    auto near_row = [&](std::int32_t t) -> const std::uint8_t* {
        return t < window_first || t > window_last_row ? no_reach : w.near_reach[t % 3];
    };
    auto block_first = [&](std::int32_t b) {
        return window_first + 8 * b;
    };
    auto block_last = [&](std::int32_t b) {
        return std::min(window_first + 8 * b + 7, window_last);
    };
    // The exact magnitudes of row q in every block a flag of rows q - 1 .. q
    // + 1 touches, runs of blocks at a time; the first and last blocks take
    // in the smoothed columns beside the window.
    auto magnitudes_near_flags = [&](std::int32_t q) {
        const std::uint8_t* f[3] = {near_row(q - 1), near_row(q), near_row(q + 1)};
        auto wanted = [&](std::int32_t b) {
            return (f[0][b] | f[1][b] | f[2][b]) != 0;
        };
        for (std::int32_t b = 0; b < blocks;) {
            if (!wanted(b)) {
                ++b;
                continue;
            }
            std::int32_t end = b + 1;
            while (end < blocks && wanted(end))
                ++end;
            const std::int32_t lo = b == 0 ? c_first : block_first(b);
            const std::int32_t hi = end == blocks ? c_last : block_last(end - 1);
            magnitudes(q, lo, hi);
            b = end;
        }
    };
    auto suppress_flagged = [&](std::int32_t s) {
        const std::uint8_t* f = reach_row(s) + 1;
        std::int32_t n = 0;
        for (std::int32_t b = 0; b < blocks;) {
            if (f[b] == 0) {
                ++b;
                continue;
            }
            std::int32_t end = b + 1;
            while (end < blocks && f[end] != 0)
                ++end;
            n = suppress(s, block_first(b), block_last(end - 1), n);
            b = end;
        }
        starts.add_row(s, w.start_columns.data(), n);
    };
    for (std::int32_t r = r_first; r <= r_last + 1; ++r) {
        if (r <= r_last) {
            make_gradient(r);
            if (reach_row(r) != no_reach) {
                std::uint8_t* f = w.reach[r % 3];
                passes.reach(w.gx[r % 4] + window_first, w.gy[r % 4] + window_first, window_width,
                             floor_sq, f + 1);
                std::uint8_t* near = w.near_reach[r % 3];
                for (std::int32_t b = 0; b < blocks; ++b)
                    near[b] = static_cast<std::uint8_t>(f[b] | f[b + 1] | f[b + 2]);
            }
        }
        if (r - 1 >= r_first)
            magnitudes_near_flags(r - 1);
        if (r - 2 >= window_first)
            suppress_flagged(r - 2);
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
    // An orientation image over the input still holds image bytes wherever
    // the window did not reach: the L rows above and below it, or every row.
    if (out.orientation_over_data && !out.orientation.empty()) {
        const std::size_t band = static_cast<std::size_t>(L) * static_cast<std::size_t>(cols);
        if (usable && window) {
            std::memset(out.orientation.data(), 0, band);
            std::memset(out.orientation.data() + out.orientation.size() - band, 0, band);
        } else {
            std::memset(out.orientation.data(), 0, out.orientation.size());
        }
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
