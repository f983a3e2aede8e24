#include "finder/subpixel_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <numbers>
#include <tuple>

#include "common/parallel.h"

namespace finder {

namespace {

// The normalised Gaussian of sigma, radius ceil(3 sigma) (at least 1).
std::vector<float> gaussian_taps(double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<float> taps(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double v =
            sigma > 0 ? std::exp(-0.5 * i * i / (sigma * sigma)) : (i == 0 ? 1.0 : 0.0);
        taps[static_cast<std::size_t>(i + radius)] = static_cast<float>(v);
        sum += v;
    }
    for (float& t : taps)
        t = static_cast<float>(t / sum);
    return taps;
}

// Whether none of the eight flags at p is 2 (a strong candidate not yet
// reached): the word with each byte less 2 has no zero byte, which the
// borrow of subtracting 1 from every byte shows in their high bits.
bool no_candidate_word(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    const std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const std::uint64_t x = v ^ (2 * ones);  // zero bytes where the flag is 2
    return ((x - ones) & ~x & highs) == 0;
}

// Separable smoothing with the borders repeated: rows first to last - 1 of
// the smoothed image into out (a row of cols each), through across (room
// for the rows of the first pass they read: last - first + 2 radius).
// The same sums in the same order whichever instruction set runs them
// (multiplies and adds stay separate), and whichever rows are asked for,
// so every form gives the same bits.
[[gnu::always_inline]] inline void smooth_body(ellipse_pairs::image_view image,
                                               const std::vector<float>& taps, std::size_t first,
                                               std::size_t last, float* across, float* line,
                                               float* out) {
    const int radius = static_cast<int>(taps.size() / 2);
    const std::size_t rows = static_cast<std::size_t>(image.rows),
                      cols = static_cast<std::size_t>(image.cols);
    // The first pass's rows that the second reads.
    const long top = std::max<long>(0, static_cast<long>(first) - radius);
    const long bottom = std::min<long>(static_cast<long>(rows), static_cast<long>(last) + radius);
    for (long r = top; r < bottom; ++r) {
        const std::uint8_t* src = image.pixels + static_cast<std::size_t>(r) * cols;
        const std::size_t r0 = static_cast<std::size_t>(radius);
        for (std::size_t i = 0; i < r0; ++i) {
            line[i] = src[0];
            line[r0 + cols + i] = src[cols - 1];
        }
        for (std::size_t c = 0; c < cols; ++c)
            line[r0 + c] = src[c];
        float* dst = across + static_cast<std::size_t>(r - top) * cols;
        for (std::size_t c = 0; c < cols; ++c)
            dst[c] = taps[0] * line[c];
        for (std::size_t k = 1; k < taps.size(); ++k) {
            const float t = taps[k];
            const float* in = line + k;
            for (std::size_t c = 0; c < cols; ++c)
                dst[c] += t * in[c];
        }
    }
    for (std::size_t r = first; r < last; ++r) {
        float* dst = out + (r - first) * cols;
        for (std::size_t k = 0; k < taps.size(); ++k) {
            const long rr = std::clamp<long>(static_cast<long>(r) + static_cast<long>(k) - radius,
                                             0, static_cast<long>(rows) - 1);
            const float* src = across + static_cast<std::size_t>(rr - top) * cols;
            const float t = taps[k];
            if (k == 0)
                for (std::size_t c = 0; c < cols; ++c)
                    dst[c] = t * src[c];
            else
                for (std::size_t c = 0; c < cols; ++c)
                    dst[c] += t * src[c];
        }
    }
}

[[gnu::target("avx2")]] void smooth_avx2(ellipse_pairs::image_view image,
                                         const std::vector<float>& taps, std::size_t first,
                                         std::size_t last, float* across, float* line, float* out) {
    smooth_body(image, taps, first, last, across, line, out);
}

void smooth_plain(ellipse_pairs::image_view image, const std::vector<float>& taps,
                  std::size_t first, std::size_t last, float* across, float* line, float* out) {
    smooth_body(image, taps, first, last, across, line, out);
}

// The rows of each strip the detector works on at a time: the smoothing,
// the gradient and the maxima of a strip need only a few rows about it, so
// no whole-image array of them is made, and strips share out among threads.
constexpr std::size_t strip_rows = 32;

// The edge points of rows first to last - 1 (within 2 .. rows - 3), in
// raster order, into points, and their flags (1 a candidate, at least low;
// 2 a start, at least high) into flag (rows x cols).
// The rows a strip works on, kept by each thread from strip to strip.
struct strip_buffers {
    std::vector<float> across, line, s, m2;
    // A strip's points as they are found, kept from strip to strip: each
    // strip's own list is then made once at its size (grown a point at a
    // time on every thread at once, the lists' allocations waited on one
    // another and on the pages they came in).
    std::vector<edge_point> found;
};

void strip_maxima(ellipse_pairs::image_view image, const std::vector<float>& taps, bool avx2,
                  std::size_t first, std::size_t last, float low2, float high2,
                  strip_buffers& buffers, std::vector<edge_point>& points, std::uint8_t* flag) {
    const std::size_t rows = static_cast<std::size_t>(image.rows),
                      ucols = static_cast<std::size_t>(image.cols);
    const std::size_t radius = taps.size() / 2;
    // Smoothed rows first - 2 to last + 1 and squared gradient magnitudes,
    // by central differences, rows first - 1 to last.
    const std::size_t s_first = first - 2, s_last = std::min(rows, last + 2);
    const std::size_t s_rows = s_last - s_first;
    // Every element read below is written first: the buffers only grow.
    auto room = [](std::vector<float>& v, std::size_t n) {
        if (v.size() < n)
            v.resize(n);
        return v.data();
    };
    float* const across = room(buffers.across, (s_rows + 2 * radius) * ucols);
    float* const line = room(buffers.line, ucols + 2 * radius);
    float* const s = room(buffers.s, s_rows * ucols);
    float* const m2 = room(buffers.m2, s_rows * ucols);
    (avx2 ? smooth_avx2 : smooth_plain)(image, taps, s_first, s_last, across, line, s);
    for (std::size_t r = first - 1; r <= last && r + 1 < rows; ++r) {
        const float* row = s + (r - s_first) * ucols;
        const float* up = row - ucols;
        const float* down = row + ucols;
        float* out_row = m2 + (r - s_first) * ucols;
        out_row[0] = out_row[ucols - 1] = 0.0f;
        for (std::size_t c = 1; c + 1 < ucols; ++c) {
            const float gx = 0.5f * (row[c + 1] - row[c - 1]);
            const float gy = 0.5f * (down[c] - up[c]);
            out_row[c] = gx * gx + gy * gy;
        }
    }
    // Maxima along the row or the column, whichever lies closer to the
    // gradient.
    for (std::size_t r = first; r < last; ++r) {
        const std::size_t base = (r - s_first) * ucols;
        for (std::size_t c = 2; c + 2 < ucols; ++c) {
            const std::size_t p = base + c;
            const float m = m2[p];
            if (!(m >= low2))
                continue;
            const float gx = 0.5f * (s[p + 1] - s[p - 1]);
            const float gy = 0.5f * (s[p + ucols] - s[p - ucols]);
            const bool along_row = std::fabs(gx) >= std::fabs(gy);
            const std::size_t step = along_row ? 1 : ucols;
            const float before2 = m2[p - step], after2 = m2[p + step];
            // A maximum along the chosen axis; a tie goes to the first of
            // two equal pixels so that a plateau gives one point.
            if (!(m > before2 && m >= after2))
                continue;
            const float mm = std::sqrt(m), before = std::sqrt(before2), after = std::sqrt(after2);
            const float curve = before - 2.0f * mm + after;
            const float offset = curve < 0.0f ? 0.5f * (before - after) / curve : 0.0f;
            edge_point e;
            e.x = static_cast<float>(c) + (along_row ? offset : 0.0f);
            e.y = static_cast<float>(r) + (along_row ? 0.0f : offset);
            e.nx = gx / mm;
            e.ny = gy / mm;
            e.strength = mm;
            // Samples one pixel apart along the row or column lie cos
            // apart across the edge: m(u) = m0 exp(-u^2 / 2 s^2) gives
            // (before + after) / (2 m0) = exp(-cos^2 / 2 s^2).
            const float ratio = 0.5f * (before + after) / mm;
            const float cosine = along_row ? std::fabs(e.nx) : std::fabs(e.ny);
            e.width2 =
                ratio > 0.0f && ratio < 1.0f ? -cosine * cosine / (2.0f * std::log(ratio)) : 0.0f;
            points.push_back(e);
            flag[r * ucols + c] = m >= high2 ? 2 : 1;
        }
    }
}

}  // namespace

edge_map::edge_map(std::vector<edge_point> points, std::int32_t rows, std::int32_t cols)
    : edge_map(std::span<const std::vector<edge_point>>(&points, 1), rows, cols) {}

edge_map::edge_map(std::span<const std::vector<edge_point>> parts, std::int32_t rows,
                   std::int32_t cols, int threads)
    : rows_(rows), cols_(cols) {
    bucket_rows_ = std::max<std::int32_t>(1, (rows + bucket_size - 1) / bucket_size);
    bucket_cols_ = std::max<std::int32_t>(1, (cols + bucket_size - 1) / bucket_size);
    const std::size_t buckets =
        static_cast<std::size_t>(bucket_rows_) * static_cast<std::size_t>(bucket_cols_);
    const std::size_t bucket_cols = static_cast<std::size_t>(bucket_cols_);
    auto bucket_index = [&](const edge_point& p) {
        return static_cast<std::size_t>(bucket_of(p.y, bucket_rows_)) * bucket_cols +
               static_cast<std::size_t>(bucket_of(p.x, bucket_cols_));
    };
    // A counting sort, stable: each part counts its points by bucket over
    // the rows of buckets it meets (a strip of the image meets a few), the
    // parts' counts in part order give each part where its points go in
    // each bucket, and the parts place their points side by side.
    struct part_count {
        std::size_t first = 0, last = 0;  // the buckets first .. last - 1
        std::vector<std::int32_t> count;  // then where the part's next point goes
    };
    std::vector<part_count> counts(parts.size());
    common::parallel_for(threads, parts.size(), 1, [&](std::size_t k) {
        part_count& c = counts[k];
        if (parts[k].empty())
            return;
        std::int32_t top = bucket_rows_, bottom = -1;
        for (const edge_point& p : parts[k]) {
            const std::int32_t r = bucket_of(p.y, bucket_rows_);
            top = std::min(top, r);
            bottom = std::max(bottom, r);
        }
        c.first = static_cast<std::size_t>(top) * bucket_cols;
        c.last = static_cast<std::size_t>(bottom + 1) * bucket_cols;
        c.count.assign(c.last - c.first, 0);
        for (const edge_point& p : parts[k])
            ++c.count[bucket_index(p) - c.first];
    });
    std::vector<std::int32_t> next(buckets + 1, 0);
    for (const part_count& c : counts)
        for (std::size_t b = c.first; b < c.last; ++b)
            next[b + 1] += c.count[b - c.first];
    for (std::size_t b = 0; b < buckets; ++b)
        next[b + 1] += next[b];
    start_ = next;
    for (part_count& c : counts)
        for (std::size_t b = c.first; b < c.last; ++b) {
            const std::int32_t n = c.count[b - c.first];
            c.count[b - c.first] = next[b];
            next[b] += n;
        }
    points_.resize(static_cast<std::size_t>(start_[buckets]));
    common::parallel_for(threads, parts.size(), 1, [&](std::size_t k) {
        part_count& c = counts[k];
        for (const edge_point& p : parts[k])
            points_[static_cast<std::size_t>(c.count[bucket_index(p) - c.first]++)] = p;
    });
}

// Rows of the noise estimate a thread takes at a time.
constexpr std::size_t noise_rows_a_block = 64;

double noise_sigma(ellipse_pairs::image_view image, int threads) {
    if (image.rows < 3 || image.cols < 3)
        return 0.0;
    const std::size_t cols = static_cast<std::size_t>(image.cols);
    // Every third row is plenty for an estimate, and a third of the work.
    constexpr std::int32_t row_step = 3;
    const std::size_t sampled =
        static_cast<std::size_t>((image.rows - 2 + row_step - 1) / row_step);
    std::vector<std::int64_t> row_sums(sampled, 0);
    // A sample's second difference costs a small fraction of a pixel's
    // edge detection: threads only for sixteen times the pixels.
    threads = common::threads_for(threads, sampled * static_cast<std::size_t>(image.cols),
                                  16 * common::least_pixels_a_thread);
    common::parallel_for(threads, sampled, noise_rows_a_block, [&](std::size_t i) {
        const std::int32_t r = 1 + static_cast<std::int32_t>(i) * row_step;
        const std::uint8_t* up = image.pixels + static_cast<std::size_t>(r - 1) * cols;
        const std::uint8_t* mid = up + cols;
        const std::uint8_t* down = mid + cols;
        std::int64_t row_sum = 0;
        for (std::size_t c = 1; c + 1 < cols; ++c) {
            const int v = up[c - 1] - 2 * up[c] + up[c + 1] - 2 * mid[c - 1] + 4 * mid[c] -
                          2 * mid[c + 1] + down[c - 1] - 2 * down[c] + down[c + 1];
            row_sum += v < 0 ? -v : v;
        }
        row_sums[i] = row_sum;
    });
    double sum = 0;
    double n = 0;
    for (const std::int64_t row_sum : row_sums) {
        sum += static_cast<double>(row_sum);
        n += static_cast<double>(cols - 2);
    }
    return std::sqrt(std::numbers::pi / 2.0) * sum / (6.0 * n);
}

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

void track_starts(std::uint8_t* flag, std::size_t rows, std::size_t cols, int threads) {
    constexpr std::uint8_t reached = 0x80;
    const std::size_t strips = (rows + strip_rows - 1) / strip_rows;
    std::vector<std::vector<std::size_t>> seeds(strips);
    auto flood = [&](std::size_t k) {
        const std::size_t top = k * strip_rows * cols,
                          bottom = std::min(rows, (k + 1) * strip_rows) * cols;
        std::vector<std::size_t>& stack = seeds[k];
        while (!stack.empty()) {
            const std::size_t q = stack.back();
            stack.pop_back();
            const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(cols);
            for (const std::ptrdiff_t d :
                 {-c - 1, -c, -c + 1, std::ptrdiff_t{-1}, std::ptrdiff_t{1}, c - 1, c, c + 1}) {
                // Candidates lie two pixels inside the border, so no step
                // from one leaves the image.
                const std::size_t n = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(q) + d);
                if (n >= top && n < bottom && flag[n] != 0 && (flag[n] & reached) == 0) {
                    flag[n] |= reached;
                    stack.push_back(n);
                }
            }
        }
    };
    common::parallel_for(threads, strips, 1, [&](std::size_t k) {
        const std::size_t top = k * strip_rows * cols,
                          bottom = std::min(rows, (k + 1) * strip_rows) * cols;
        for (std::size_t p = top; p < bottom; ++p) {
            // Candidates are few among the flags: eight without one are
            // passed over at a time.
            while (p + 8 <= bottom && no_candidate_word(flag + p))
                p += 8;
            if (p >= bottom)
                break;
            if (flag[p] != 2)
                continue;
            flag[p] |= reached;
            seeds[k].push_back(p);
            flood(k);
        }
    });
    // Across each meeting of two strips, from what either side reached.
    for (bool carried = true; carried;) {
        carried = false;
        for (std::size_t k = 0; k + 1 < strips; ++k) {
            const std::size_t below = (k + 1) * strip_rows;  // the first row of strip k + 1
            for (const auto& [from, to, strip] :
                 {std::tuple{below - 1, below, k + 1}, std::tuple{below, below - 1, k}}) {
                const std::uint8_t* a = flag + from * cols;
                std::uint8_t* b = flag + to * cols;
                for (std::size_t x = 1; x + 1 < cols; ++x) {
                    if ((a[x] & reached) == 0)
                        continue;
                    for (std::size_t n = x - 1; n <= x + 1; ++n)
                        if (b[n] != 0 && (b[n] & reached) == 0) {
                            b[n] |= reached;
                            seeds[strip].push_back(to * cols + n);
                            carried = true;
                        }
                }
            }
        }
        if (carried)
            common::parallel_for(threads, strips, 1, flood);
    }
    common::parallel_for(threads, strips, 1, [&](std::size_t k) {
        // The strip's bounds and the flags' address held apart: a store
        // through a byte pointer may alias anything, so that otherwise each
        // one reloads them and the loop goes a byte at a time.
        std::uint8_t* const strip = flag + k * strip_rows * cols;
        const std::size_t n = (std::min(rows, (k + 1) * strip_rows) - k * strip_rows) * cols;
        for (std::size_t p = 0; p < n; ++p)
            strip[p] = (strip[p] & reached) != 0 ? 255 : 0;
    });
}

subpixel_edges detect_subpixel_edges(ellipse_pairs::image_view image, double sigma, double low,
                                     double high, int threads) {
    const std::int32_t rows = image.rows, cols = image.cols;
    subpixel_edges out;
    if (rows < 5 || cols < 5) {
        out.map = edge_map(std::vector<edge_point>{}, rows, cols);
        out.tracked.assign(static_cast<std::size_t>(std::max(rows, 0)) *
                               static_cast<std::size_t>(std::max(cols, 0)),
                           0);
        return out;
    }
    const std::size_t ucols = static_cast<std::size_t>(cols),
                      pixels = static_cast<std::size_t>(rows) * ucols;
    threads = common::threads_for(threads, pixels, common::least_pixels_a_thread);
    const std::vector<float> taps = gaussian_taps(sigma);
    const bool avx2 = __builtin_cpu_supports("avx2");
    const float low2 = static_cast<float>(low * low), high2 = static_cast<float>(high * high);
    std::vector<std::uint8_t> flag(pixels, 0);
    // Rows 2 to rows - 3 in strips, each strip's points in raster order.
    const std::size_t first_row = 2, end_row = static_cast<std::size_t>(rows) - 2;
    const std::size_t strips = (end_row - first_row + strip_rows - 1) / strip_rows;
    std::vector<std::vector<edge_point>> strip_points(strips);
    std::vector<strip_buffers> buffers(common::worker_count(threads, strips, 1));
    common::parallel_for_workers(threads, strips, 1, [&](std::size_t k, std::size_t worker) {
        const std::size_t first = first_row + k * strip_rows;
        strip_buffers& own = buffers[worker];
        own.found.clear();
        strip_maxima(image, taps, avx2, first, std::min(end_row, first + strip_rows), low2, high2,
                     own, own.found, flag.data());
        // Held until all are sorted into the edge map, with no room to
        // spare: the points are the largest part of a textured image's run.
        strip_points[k].assign(own.found.begin(), own.found.end());
    });
    std::vector<strip_buffers>().swap(buffers);
    out.map = edge_map(strip_points, rows, cols, threads);
    std::vector<std::vector<edge_point>>().swap(strip_points);

    track_starts(flag.data(), static_cast<std::size_t>(rows), ucols, threads);
    out.tracked = std::move(flag);
    return out;
}

}  // namespace finder
