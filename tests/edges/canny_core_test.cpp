#include "edges/canny_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/edges/reference_canny.h"
#include "tests/support/capture.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct outputs {
    bytes derivative_mag, magnitude, orientation;
    std::string report;
};

outputs run_core(double sigma, int cols, int rows, const bytes& data) {
    const auto n = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    outputs o{bytes(n), bytes(n), bytes(n), {}};
    captured_report report;
    EXPECT_TRUE(canny_core(sigma, cols, rows, data, o.derivative_mag, o.magnitude, o.orientation,
                           report.err_stream()));
    o.report = report.err();
    return o;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A cols x rows image, 0 on one side of a straight step and 100 on the other.
// vertical: columns 0-9 dark and 10-19 bright (or swapped); otherwise rows
// 0-7 dark and 8-15 bright (or swapped).
bytes step_image(int cols, int rows, bool vertical, bool swapped) {
    bytes img(static_cast<std::size_t>(cols * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const bool bright = vertical ? c >= cols / 2 : r >= rows / 2;
            img[static_cast<std::size_t>(r * cols + c)] = (bright != swapped) ? 100 : 0;
        }
    return img;
}

// The index of the first byte where a and b differ, -1 when they agree.
long first_difference(const bytes& a, const bytes& b) {
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return -1;
}

std::uint8_t pixel(const bytes& img, int cols, int r, int c) {
    return img[static_cast<std::size_t>(r * cols + c)];
}

TEST(canny_kernel, sigma_one_prints_the_known_weights_before_anything_else) {
    const bytes img(20 * 16, 7);
    const std::vector<std::string> lines = lines_of(run_core(1.0, 20, 16, img).report);
    const std::vector<std::string> expected = {"a,b,c: 1.000000,0.882497,0.882497",
                                               "G[0]: 0.146687",
                                               "dG[0]: 0.000000",
                                               "D2G[0]: 0.600000",
                                               "a,b,c: 0.606531,0.882497,0.324652",
                                               "G[1]: 0.096219",
                                               "dG[1]: -0.557844",
                                               "D2G[1]: -0.389994",
                                               "a,b,c: 0.135335,0.324652,0.043937",
                                               "G[2]: 0.026734",
                                               "dG[2]: -0.280716",
                                               "D2G[2]: -0.134799",
                                               "a,b,c: 0.011109,0.043937,0.002187",
                                               "G[3]: 0.003036",
                                               "dG[3]: -0.041749",
                                               "D2G[3]: -0.011109",
                                               "canny_core: smooth pic",
                                               "canny_core: find grad",
                                               "canny_core: non-maximum suppression"};
    EXPECT_EQ(lines, expected);
}

TEST(canny_kernel, length_is_where_the_gaussian_falls_to_0_005_capped_at_20) {
    // L is the smallest i >= 2 with i >= 3.2553 sigma, or 20.
    const struct {
        double sigma;
        int length;
    } cases[] = {{0.3, 2},  {0.61, 2},  {0.62, 3}, {1.0, 4},   {2.0, 7},
                 {5.8, 19}, {5.84, 20}, {6.0, 20}, {100.0, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        captured_report report;
        EXPECT_EQ(make_kernel(c.sigma, report.err_stream()).length, c.length);
        EXPECT_EQ(lines_of(report.err()).size(), static_cast<std::size_t>(4 * c.length));
        EXPECT_EQ(make_kernel(c.sigma, nullptr).length, c.length);
    }
}

TEST(canny_kernel, sigma_range_refuses_what_would_break_the_float_passes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double sigma;
        bool accepted;
    } cases[] = {{1.0, true},  {0.01, true},   {1e-15, true},  {1e300, true},
                 {inf, true},  {0.0, false},   {-0.0, false},  {-1.0, false},
                 {nan, false}, {1e-20, false}, {1e-170, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(sigma_in_range(c.sigma), c.accepted);
    }
}

TEST(canny_kernel, extreme_accepted_sigmas_give_defined_outputs) {
    // A huge sigma flattens every weight to 0; a tiny one keeps the smoothed
    // values finite but leaves no derivative. Both detect nothing; the point
    // is that no pass meets an infinity or a NaN (the sanitizer build checks
    // every cast).
    const bytes img = step_image(48, 44, true, false);
    for (const double sigma : {1e-15, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(sigma);
        const outputs o = run_core(sigma, 48, 44, img);
        EXPECT_EQ(o.magnitude, bytes(48 * 44));
        EXPECT_EQ(o.orientation, bytes(48 * 44));
    }
}

TEST(canny_bytes, strength_is_seven_times_magnitude_truncated_and_capped) {
    EXPECT_EQ(strength_byte(0.0), 0);
    EXPECT_EQ(strength_byte(1.0 / 7.0 - 1e-9), 0);
    EXPECT_EQ(strength_byte(35.0), 245);
    EXPECT_EQ(strength_byte(36.42), 254);
    EXPECT_EQ(strength_byte(255.0 / 7.0), 255);
    EXPECT_EQ(strength_byte(1e30), 255);
    EXPECT_EQ(strength_byte(std::numeric_limits<double>::infinity()), 255);
}

TEST(canny_bytes, angle_is_theta_times_40_plus_128_truncated) {
    const double tiny = 1e-30;
    EXPECT_EQ(angle_byte(1.0, 0.0), 128);     // brighter to the right
    EXPECT_EQ(angle_byte(0.0, 1.0), 190);     // brighter downwards: 128 + 62.83
    EXPECT_EQ(angle_byte(0.0, -1.0), 65);     // brighter upwards: 128 - 62.83
    EXPECT_EQ(angle_byte(-1.0, 0.0), 253);    // 128 + 125.66
    EXPECT_EQ(angle_byte(-1.0, -tiny), 2);    // 128 - 125.66
    EXPECT_EQ(angle_byte(1.0, -0.001), 127);  // truncation toward zero below 128
}

struct step_case {
    const char* name;
    bool vertical, swapped;
};

TEST(canny_core, vertical_step_keeps_the_western_of_two_tied_columns) {
    for (const step_case sc :
         {step_case{"bright right", true, false}, step_case{"bright left", true, true}}) {
        SCOPED_TRACE(sc.name);
        const outputs o = run_core(1.0, 20, 16, step_image(20, 16, true, sc.swapped));
        // Columns 9 and 10 have the same magnitude; the tie rule keeps 9.
        for (int r = 6; r <= 9; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(pixel(o.derivative_mag, 20, r, 9), 245);
            EXPECT_EQ(pixel(o.derivative_mag, 20, r, 10), 245);
            for (int c = 0; c < 20; ++c) {
                SCOPED_TRACE(c);
                EXPECT_EQ(pixel(o.magnitude, 20, r, c), c == 9 ? 245 : 0);
                EXPECT_EQ(pixel(o.orientation, 20, r, c), c != 9 ? 0 : sc.swapped ? 253 : 128);
            }
        }
    }
}

TEST(canny_core, horizontal_step_keeps_the_southern_row_and_shows_border_effects) {
    struct expectation {
        bool swapped;
        std::uint8_t angle;
        int row_at_x_border;  // where columns 4, 5, 14 and 15 keep their pixel
    };
    for (const expectation e : {expectation{false, 190, 8}, expectation{true, 65, 7}}) {
        SCOPED_TRACE(e.swapped ? "bright top" : "bright bottom");
        const outputs o = run_core(1.0, 20, 16, step_image(20, 16, false, e.swapped));
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 20; ++c) {
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
                const bool interior = c >= 6 && c <= 13;
                const bool x_border = c == 4 || c == 5 || c == 14 || c == 15;
                const bool kept = (interior && r == 8) || (x_border && r == e.row_at_x_border);
                EXPECT_EQ(pixel(o.orientation, 20, r, c) != 0, kept);
                EXPECT_EQ(pixel(o.magnitude, 20, r, c) != 0, kept);
                if (interior && r == 8) {
                    EXPECT_EQ(pixel(o.magnitude, 20, r, c), 245);
                    EXPECT_EQ(pixel(o.orientation, 20, r, c), e.angle);
                }
            }
    }
}

TEST(canny_core, writes_nothing_outside_the_suppression_window) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> grey(0, 255);
    bytes img(30 * 26);
    for (auto& b : img)
        b = static_cast<std::uint8_t>(grey(gen));
    const outputs o = run_core(1.0, 30, 26, img);
    bool window_has_strength = false;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 30; ++c) {
            const bool inside = r >= 4 && r <= 21 && c >= 4 && c <= 25;
            if (inside) {
                window_has_strength |= pixel(o.derivative_mag, 30, r, c) != 0;
                continue;
            }
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_EQ(pixel(o.derivative_mag, 30, r, c), 0);
            EXPECT_EQ(pixel(o.magnitude, 30, r, c), 0);
            EXPECT_EQ(pixel(o.orientation, 30, r, c), 0);
        }
    EXPECT_TRUE(window_has_strength);
}

TEST(canny_core, uniform_image_keeps_nothing) {
    // No pixel is kept. The strength is 0 wherever the sums stay clear of the
    // zeros around the smoothed rectangle (rows and columns 3 to size - 4):
    // an x derivative reaches three columns to each side and a y derivative
    // three rows, so rows 6 to 9 and columns 6 to 13. Nearer the borders
    // those zeros make a spurious gradient.
    const outputs o = run_core(1.0, 20, 16, bytes(20 * 16, 200));
    EXPECT_EQ(o.magnitude, bytes(20 * 16));
    EXPECT_EQ(o.orientation, bytes(20 * 16));
    for (int r = 6; r <= 9; ++r)
        for (int c = 6; c <= 13; ++c)
            EXPECT_EQ(pixel(o.derivative_mag, 20, r, c), 0) << "row " << r << " column " << c;
    EXPECT_NE(pixel(o.derivative_mag, 20, 4, 4), 0);
}

TEST(canny_core, images_too_small_for_the_window_stay_zero) {
    // With sigma 1 (L = 4) the window needs 9 columns and 9 rows; 9 x 9 has
    // exactly one pixel, (4, 4), whose x derivative sees the step at column 5.
    const struct {
        int cols, rows;
        double sigma;
        bool one_pixel;
    } cases[] = {{8, 20, 1.0, false},  {20, 8, 1.0, false},  {9, 9, 1.0, true},
                 {1, 1, 1.0, false},   {0, 0, 1.0, false},   {0, 12, 1.0, false},
                 {40, 60, 6.0, false}, {60, 40, 6.0, false}, {41, 41, 6.0, true}};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.cols << " x " << t.rows << " sigma " << t.sigma);
        bytes img(static_cast<std::size_t>(t.cols * t.rows));
        for (int r = 0; r < t.rows; ++r)
            for (int c = t.cols / 2 + 1; c < t.cols; ++c)
                img[static_cast<std::size_t>(r * t.cols + c)] = 250;
        const outputs o = run_core(t.sigma, t.cols, t.rows, img);
        bytes expected(img.size());
        if (t.one_pixel) {
            const std::size_t center = static_cast<std::size_t>((t.rows / 2) * t.cols + t.cols / 2);
            EXPECT_NE(o.derivative_mag[center], 0);
            expected[center] = o.derivative_mag[center];
        }
        EXPECT_EQ(o.derivative_mag, expected);
        if (!t.one_pixel) {
            EXPECT_EQ(o.magnitude, expected);
            EXPECT_EQ(o.orientation, expected);
        }
    }
}

TEST(canny_core, kept_pixel_can_have_strength_0_and_strong_steps_cap_at_255) {
    // A step of one grey level at sigma 3 has a magnitude of about 0.13,
    // below 1/7; a step of 255 at sigma 1 about 89, far above 255/7. The
    // first image is large enough (L = 10) for row 25 to be free of border
    // effects.
    {
        bytes img(60 * 50);
        for (int r = 0; r < 50; ++r)
            for (int c = 30; c < 60; ++c)
                img[static_cast<std::size_t>(r * 60 + c)] = 1;
        const outputs o = run_core(3.0, 60, 50, img);
        EXPECT_EQ(pixel(o.orientation, 60, 25, 29), 128);
        EXPECT_EQ(pixel(o.magnitude, 60, 25, 29), 0);
    }
    {
        bytes img = step_image(20, 16, true, false);
        for (auto& b : img)
            b = b != 0 ? 255 : 0;
        const outputs o = run_core(1.0, 20, 16, img);
        EXPECT_EQ(pixel(o.magnitude, 20, 7, 9), 255);
        EXPECT_EQ(pixel(o.orientation, 20, 7, 9), 128);
    }
}

// Smooth blobs, noise and flat patches (exact ties) on a cols x rows image.
bytes blob_image(int cols, int rows, std::mt19937& gen) {
    std::normal_distribution<double> noise(0.0, 12.0);
    bytes img(static_cast<std::size_t>(cols * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double dx = (c - cols * 0.4) / (cols * 0.3);
            const double dy = (r - rows * 0.55) / (rows * 0.25);
            double v = (dx * dx + dy * dy < 1.0 ? 180.0 : 60.0) + noise(gen);
            if ((r / 3 + c / 5) % 7 == 0)
                v = 120.0;
            img[static_cast<std::size_t>(r * cols + c)] =
                static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return img;
}

// With only the strong bytes asked for, each byte from least up is the
// reference's and every other one is 0 or the reference's; the start pixels
// are the same as with every byte.
void expect_strong_bytes_agree(double sigma, int cols, int rows, const bytes& img,
                               const bytes& want, vector_path path) {
    for (const std::int32_t least : {1, 2, 40, 120, 255}) {
        SCOPED_TRACE(testing::Message() << "least " << least);
        bytes mag(img.size());
        start_pixels starts, all_starts;
        starts.high = all_starts.high = std::max(least, 60);
        gradient_outputs out;
        out.magnitude = mag;
        out.path = path;
        out.starts = &starts;
        out.least_strength = least;
        ASSERT_TRUE(canny_gradients(sigma, cols, rows, img, out, nullptr));
        for (std::size_t i = 0; i < mag.size(); ++i)
            if (want[i] >= least ? mag[i] != want[i] : mag[i] != 0 && mag[i] != want[i]) {
                ADD_FAILURE() << "pixel " << i << ": " << int{mag[i]} << ", want " << int{want[i]};
                break;
            }
        bytes all(img.size());
        gradient_outputs full;
        full.magnitude = all;
        full.path = path;
        full.starts = &all_starts;
        ASSERT_TRUE(canny_gradients(sigma, cols, rows, img, full, nullptr));
        EXPECT_EQ(starts.complete, all_starts.complete);
        EXPECT_EQ(starts.in_order, all_starts.in_order);
    }
}

TEST(canny_core, every_path_and_kernel_length_agrees_with_the_plain_reference) {
    // Each kernel length from 2 to 20 (the middle of its sigma range) on
    // sizes just above the window's limit and odd ones, through the plain,
    // fast and AVX2 passes, all outputs, with the angle bytes and without.
    std::mt19937 gen(99);
    for (int length = 2; length <= 20; ++length) {
        const double sigma = (length - 0.5) / 3.2553;
        for (const auto& [cols, rows] : {std::pair{2 * length + 1, 2 * length + 3},
                                         std::pair{2 * length + 37, 2 * length + 12}}) {
            const bytes img = blob_image(cols, rows, gen);
            const reference_outputs ref = reference_canny(sigma, cols, rows, img);
            for (const vector_path path :
                 {vector_path::plain, vector_path::fast, vector_path::avx2}) {
                SCOPED_TRACE(testing::Message() << "L " << length << " " << cols << " x " << rows
                                                << " path " << static_cast<int>(path));
                const auto n = img.size();
                bytes dmag(n), mag(n), orient(n), mag_only(n);
                gradient_outputs out;
                out.derivative_mag = dmag;
                out.magnitude = mag;
                out.orientation = orient;
                out.path = path;
                ASSERT_TRUE(canny_gradients(sigma, cols, rows, img, out, nullptr));
                EXPECT_EQ(first_difference(dmag, ref.derivative_mag), -1);
                EXPECT_EQ(first_difference(mag, ref.magnitude), -1);
                EXPECT_EQ(first_difference(orient, ref.orientation), -1);
                gradient_outputs lean;
                lean.magnitude = mag_only;
                lean.path = path;
                ASSERT_TRUE(canny_gradients(sigma, cols, rows, img, lean, nullptr));
                EXPECT_EQ(first_difference(mag_only, ref.magnitude), -1);
                expect_strong_bytes_agree(sigma, cols, rows, img, ref.magnitude, path);
            }
        }
    }
}

TEST(canny_core, orientation_written_over_the_image_equals_a_separate_one) {
    // Sizes with a window, with one pixel of window, with none, and
    // deviations without a usable kernel: the image ends up holding exactly
    // the orientation image, and the other outputs do not change.
    std::mt19937 gen(41);
    const struct {
        int cols, rows;
        double sigma;
    } cases[] = {{64, 48, 1.0}, {9, 9, 1.0},   {8, 20, 1.0},  {20, 8, 1.0},
                 {1, 1, 1.0},   {37, 23, 0.5}, {45, 44, 6.0}, {48, 44, 0.0},
                 {53, 61, 1.7}, {7, 300, 0.5}, {300, 7, 0.5}, {50, 50, 1e300}};
    for (const auto& t : cases)
        for (const vector_path path : {vector_path::plain, vector_path::fast, vector_path::avx2}) {
            SCOPED_TRACE(testing::Message() << t.cols << " x " << t.rows << " sigma " << t.sigma
                                            << " path " << static_cast<int>(path));
            const bytes img = blob_image(t.cols, t.rows, gen);
            bytes mag(img.size()), orient(img.size()), mag_over(img.size()), over = img;
            start_pixels starts, starts_over;
            gradient_outputs out;
            out.magnitude = mag;
            out.orientation = orient;
            out.starts = &starts;
            out.path = path;
            ASSERT_TRUE(canny_gradients(t.sigma, t.cols, t.rows, img, out, nullptr));
            out.magnitude = mag_over;
            out.orientation = over;
            out.orientation_over_data = true;
            out.starts = &starts_over;
            ASSERT_TRUE(canny_gradients(t.sigma, t.cols, t.rows, over, out, nullptr));
            EXPECT_EQ(first_difference(over, orient), -1);
            EXPECT_EQ(first_difference(mag_over, mag), -1);
            EXPECT_EQ(starts_over.in_order, starts.in_order);
        }
}

TEST(canny_core, start_pixels_are_the_strong_kept_pixels_column_by_column) {
    std::mt19937 gen(5);
    for (const int high : {1, 120, 255}) {
        SCOPED_TRACE(high);
        const int cols = 83, rows = 61;
        const bytes img = blob_image(cols, rows, gen);
        bytes mag(img.size());
        start_pixels starts;
        starts.high = high;
        gradient_outputs out;
        out.magnitude = mag;
        out.starts = &starts;
        ASSERT_TRUE(canny_gradients(1.0, cols, rows, img, out, nullptr));
        std::vector<std::uint32_t> want;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                if (mag[static_cast<std::size_t>(r * cols + c)] >= high)
                    want.push_back(static_cast<std::uint32_t>(r * cols + c));
        // More starts than a sixteenth of the pixels are not gathered.
        if (want.size() > img.size() / 16) {
            EXPECT_FALSE(starts.complete);
            EXPECT_TRUE(starts.in_order.empty());
        } else {
            EXPECT_TRUE(starts.complete);
            EXPECT_EQ(starts.in_order, want);
        }
    }
}

TEST(canny_core, agrees_with_the_plain_reference_byte_for_byte) {
    // Smooth blobs and noise, so that every suppression case and every tie
    // rule is met, on sizes around the window's limits. The large image is
    // there for precision: single-precision sums change only a few bytes in
    // a quarter of a million pixels.
    std::mt19937 gen(2024);
    std::normal_distribution<double> noise(0.0, 12.0);
    const struct {
        int cols, rows;
        double sigma;
    } cases[] = {{64, 48, 1.0}, {37, 23, 0.5}, {9, 9, 1.0},    {10, 31, 1.0},  {53, 61, 1.7},
                 {45, 44, 6.0}, {70, 66, 2.0}, {33, 40, 0.62}, {512, 512, 1.0}};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.cols << " x " << t.rows << " sigma " << t.sigma);
        bytes img(static_cast<std::size_t>(t.cols * t.rows));
        for (int r = 0; r < t.rows; ++r)
            for (int c = 0; c < t.cols; ++c) {
                const double dx = (c - t.cols * 0.4) / (t.cols * 0.3);
                const double dy = (r - t.rows * 0.55) / (t.rows * 0.25);
                double v = (dx * dx + dy * dy < 1.0 ? 180.0 : 60.0) + noise(gen);
                if ((r / 3 + c / 5) % 7 == 0)
                    v = 120.0;  // flat patches make exact ties
                img[static_cast<std::size_t>(r * t.cols + c)] =
                    static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        const outputs o = run_core(t.sigma, t.cols, t.rows, img);
        const reference_outputs ref = reference_canny(t.sigma, t.cols, t.rows, img);
        EXPECT_EQ(first_difference(o.derivative_mag, ref.derivative_mag), -1);
        EXPECT_EQ(first_difference(o.magnitude, ref.magnitude), -1);
        EXPECT_EQ(first_difference(o.orientation, ref.orientation), -1);
    }
}

}  // namespace
