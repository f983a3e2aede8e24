/*
 * Holds the pair enumeration and the sweep against plain versions written as four nested loops,
 * and checks the sweep's printed output and the slope table by known values. The plain versions
 * append to lists in loop order, so comparing the lists checks the order as well as the content.
 * The sweep runs once with a per-member callable and once with a batch handler, and both must
 * reproduce the reference members bit for bit.
 */
#include "geometry/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

namespace {

using pair_list = std::vector<std::tuple<int, int, int, int>>;

// The plain enumeration: every pixel pair of every search box, in the order
// of the four nested loops, filtered by the strength test.
pair_list reference_pairs(const std::vector<std::uint8_t>& mag, int rows, int cols, int threshold,
                          int box_width, int box_height) {
    pair_list pairs;
    // The column range is half open around k: width 25 gives half = 12 and columns k - 12 to k +
    // 11, clipped to the raster. Rows run from i + 5 to i + box_height - 1, so a height of 25
    // gives offsets 5 to 24.
    const int half = box_width / 2;
    for (int i = 0; i < rows; ++i)
        for (int j = i + 5; j < std::min(i + box_height, rows); ++j)
            for (int k = 0; k < cols; ++k)
                for (int m = std::max(k - half, 0); m < std::min(k + half, cols); ++m)
                    if (mag[static_cast<std::size_t>(i * cols + k)] >= threshold &&
                        mag[static_cast<std::size_t>(j * cols + m)] >= threshold)
                        pairs.emplace_back(i, k, j, m);
    return pairs;
}

pair_list fast_pairs(const std::vector<std::uint8_t>& mag, int rows, int cols, int threshold,
                     int box_width, int box_height) {
    pair_list pairs;
    // The strong columns are listed once for the raster; the pairs are then formed from those
    // lists without looking at the magnitudes again.
    const strong_columns strong = list_strong_columns(mag, rows, cols, threshold);
    for_each_strong_pair(strong, rows, cols, box_width, box_height,
                         [&](int i, int k, int j, int m) { pairs.emplace_back(i, k, j, m); });
    return pairs;
}

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n, int strong_percent) {
    std::vector<std::uint8_t> v(n);
    // A strong byte is 1 to 255, so with strong_percent 100 no byte is 0, and with 0 every byte
    // is.
    for (auto& b : v)
        b = static_cast<int>(rng() % 100) < strong_percent
                ? static_cast<std::uint8_t>(1 + rng() % 255)
                : 0;
    return v;
}

TEST(for_each_strong_pair, enumerates_the_same_pairs_in_the_same_order_as_the_four_loops) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        const int rows = 1 + static_cast<int>(rng() % 40), cols = 1 + static_cast<int>(rng() % 40);
        // Sizes run from -2 to 27, so empty and negative boxes occur as well.
        const int bw = static_cast<int>(rng() % 30) - 2, bh = static_cast<int>(rng() % 30) - 2;
        // From -20 to 279: at 0 or below even zero bytes are strong, above 255 none are.
        const int threshold = static_cast<int>(rng() % 300) - 20;
        const auto mag =
            random_bytes(rng, static_cast<std::size_t>(rows * cols), static_cast<int>(rng() % 60));
        SCOPED_TRACE(testing::Message()
                     << rows << "x" << cols << " box " << bw << "x" << bh << " t " << threshold);
        const pair_list reference = reference_pairs(mag, rows, cols, threshold, bw, bh);
        ASSERT_EQ(fast_pairs(mag, rows, cols, threshold, bw, bh), reference);
        // The count alone, whole and cut short: past a limit it says only
        // that the limit is passed.
        const strong_columns strong = list_strong_columns(mag, rows, cols, threshold);
        const auto n = static_cast<std::int64_t>(reference.size());
        // A limit equal to the count is not yet passed, so the exact count must come back.
        EXPECT_EQ(count_strong_pairs(strong, rows, cols, bw, bh, n), n);
        // With no pairs, n - 1 would be a negative limit.
        if (n > 0) {
            EXPECT_GT(count_strong_pairs(strong, rows, cols, bw, bh, n - 1), n - 1);
            EXPECT_GT(count_strong_pairs(strong, rows, cols, bw, bh, n / 2), n / 2);
        }
    }
}

TEST(for_each_strong_pair, honours_the_box_limits) {
    std::vector<std::uint8_t> all(20 * 20, 9);
    // Fewer than 6 rows, or a box 5 rows high or less: no pairs.
    EXPECT_TRUE(fast_pairs(std::vector<std::uint8_t>(5 * 20, 9), 5, 20, 1, 25, 25).empty());
    // Rows would run from i + 5 up to but not including i + 5.
    EXPECT_TRUE(fast_pairs(all, 20, 20, 1, 25, 5).empty());
    // Width 0 or 1: half = 0, no pairs; width 2: columns k - 1 and k only.
    EXPECT_TRUE(fast_pairs(all, 20, 20, 1, 1, 25).empty());
    for (const auto& [i, k, j, m] : fast_pairs(all, 20, 20, 1, 2, 25))
        EXPECT_TRUE(m == k || m == k - 1);
    // Same column paired, k + half not, 4 rows apart never.
    const pair_list p = fast_pairs(all, 20, 20, 1, 25, 25);
    // Width 25 gives half = 12: from column 0, column 11 is the last partner and 12 is already
    // outside.
    EXPECT_NE(std::find(p.begin(), p.end(), std::tuple{0, 5, 5, 5}), p.end());
    EXPECT_EQ(std::find(p.begin(), p.end(), std::tuple{0, 0, 5, 12}), p.end());
    EXPECT_NE(std::find(p.begin(), p.end(), std::tuple{0, 0, 5, 11}), p.end());
    EXPECT_EQ(std::find(p.begin(), p.end(), std::tuple{0, 0, 4, 0}), p.end());
}

struct member_record {
    std::int32_t s;
    conic_coeffs c;
    std::int32_t weight;
    bool operator==(const member_record& o) const {
        // Comparing bytes lets NaN coefficients match when their bits agree, and tells 0 from -0;
        // == on floats would do neither.
        return s == o.s && weight == o.weight && std::memcmp(&c, &o.c, sizeof c) == 0;
    }
};

// The sweep written out plainly: the four loops, the tangent of every byte
// each time, intermed_calc for every member.
std::vector<member_record> reference_sweep(const sweep_setup& in) {
    std::vector<member_record> out;
    // The frame's extent per pixel; pixel (i, k) lies at (x0 + k dx, y0 + i dy).
    const float dx = (in.x1 - in.x0) / static_cast<float>(in.cols);
    const float dy = (in.y1 - in.y0) / static_cast<float>(in.rows);
    const int half = in.box_width / 2;
    for (int i = 0; i < in.rows; ++i)
        for (int j = i + 5; j < std::min(i + in.box_height, in.rows); ++j)
            for (int k = 0; k < in.cols; ++k)
                for (int m = std::max(k - half, 0); m < std::min(k + half, in.cols); ++m) {
                    const std::size_t p1 = static_cast<std::size_t>(i * in.cols + k);
                    const std::size_t p2 = static_cast<std::size_t>(j * in.cols + m);
                    if (in.magnitude[p1] < in.threshold || in.magnitude[p2] < in.threshold)
                        continue;
                    // The bytes are promoted to int, so the weight can reach 510 without wrapping.
                    const std::int32_t w = in.magnitude[p1] + in.magnitude[p2];
                    const float xa = in.x0 + static_cast<float>(k) * dx,
                                ya = in.y0 + static_cast<float>(i) * dy;
                    const float xb = in.x0 + static_cast<float>(m) * dx,
                                yb = in.y0 + static_cast<float>(j) * dy;
                    // Byte 128 is angle 0 and each count is 0.025 radians. The product with dx /
                    // dy is taken in double and rounded to float once; rounding elsewhere could
                    // change the last bit and fail the comparison.
                    const double t1 = std::tan(static_cast<double>(in.angle[p1] - 128) * 0.025);
                    const double t2 = std::tan(static_cast<double>(in.angle[p2] - 128) * 0.025);
                    const float s1 = static_cast<float>(static_cast<double>(dx / dy) * t1);
                    const float s2 = static_cast<float>(static_cast<double>(dx / dy) * t2);
                    float n1x = 1, n1y = s1, n2x = 1, n2y = s2;
                    // A normal is turned round when its dot product with the direction to the
                    // other point is negative, so both normals point towards each other's side.
                    if (static_cast<double>((xb - xa) * 1.0f + (yb - ya) * s1) < 0.0) {
                        n1x = -1;
                        n1y = -s1;
                    }
                    if (static_cast<double>((xa - xb) * 1.0f + (ya - yb) * s2) < 0.0) {
                        n2x = -1;
                        n2y = -s2;
                    }
                    const float lmax = lambda_range(xa, ya, n1x, n1y, xb, yb, n2x, n2y);
                    float top = static_cast<float>(static_cast<double>(lmax) / 1.01);
                    // Shrinks lambda from just below its maximum until the area is within the
                    // limit. A NaN area compares false and also ends the loop.
                    while (static_cast<double>(area(intermed_calc(xa, ya, n1x, n1y, xb, yb, n2x,
                                                                  n2y, top))) > in.area_limit) {
                        const float next = static_cast<float>(static_cast<double>(top) / 1.001);
                        // A tiny subnormal divided by 1.001 can round back to itself, as infinity
                        // does; without this stop the loop might not end.
                        if (next == top)
                            break;
                        top = next;
                    }
                    const float step = top / static_cast<float>(in.steps);
                    float lambda = step;
                    for (int s = 1; s <= in.steps; ++s) {
                        out.push_back(
                            {s, intermed_calc(xa, ya, n1x, n1y, xb, yb, n2x, n2y, lambda), w});
                        // A running sum, not s * step: the two round differently, and the members
                        // are compared bit for bit.
                        lambda = lambda + step;
                    }
                }
    return out;
}

TEST(sweep_edge_pair, hands_over_the_same_members_as_the_plain_sweep) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 6; ++trial) {
        const int rows = 20 + static_cast<int>(rng() % 30),
                  cols = 20 + static_cast<int>(rng() % 30);
        sweep_setup in;
        // The angle bytes are all nonzero; about 12 in 100 magnitudes are, which keeps the number
        // of pairs moderate.
        std::vector<std::uint8_t> angle =
            random_bytes(rng, static_cast<std::size_t>(rows * cols), 100);
        std::vector<std::uint8_t> mag =
            random_bytes(rng, static_cast<std::size_t>(rows * cols), 12);
        in.angle = angle;
        in.magnitude = mag;
        in.rows = rows;
        in.cols = cols;
        // At least 1, so pixels of magnitude 0 never form a pair.
        in.threshold = 1 + static_cast<int>(rng() % 100);
        in.box_width = 10 + static_cast<int>(rng() % 30);
        in.box_height = 10 + static_cast<int>(rng() % 30);
        in.steps = trial % 2 ? 7 : 30;
        in.area_limit = trial % 2 ? 0.2 : 1.0;
        std::vector<member_record> got;
        std::FILE* err = std::tmpfile();
        sweep_edge_pair(in, err, [&](std::int32_t s, const conic_coeffs& c, std::int32_t w) {
            got.push_back({s, c, w});
        });
        // A handler with vote_members receives a pair's members as one batch, so a call to its
        // operator() is a failure. Batch index i holds step i + 1.
        struct batch_recorder {
            std::vector<member_record>& out;
            void operator()(std::int32_t, const conic_coeffs&, std::int32_t) { FAIL(); }
            void vote_members(const member_batch& b, std::int32_t w) {
                for (std::size_t i = 0; i < b.A.size(); ++i)
                    out.push_back({static_cast<std::int32_t>(i + 1), b[i], w});
            }
        };
        std::vector<member_record> batched;
        sweep_edge_pair(in, err, batch_recorder{batched});
        std::fclose(err);
        const std::vector<member_record> want = reference_sweep(in);
        // Two empty lists would agree without testing anything.
        ASSERT_FALSE(want.empty());
        ASSERT_TRUE(got == want);
        ASSERT_TRUE(batched == want);
    }
}

TEST(sweep_edge_pair, reports_the_pitch_and_a_running_count) {
    // A 256 x 256 raster with two strong pixels 5 rows apart in one column.
    std::vector<std::uint8_t> angle(65536, 128), mag(65536, 0);
    mag[10 * 256 + 20] = 50;
    mag[15 * 256 + 20] = 60;
    // The frame, box, steps and area limit keep their defaults; the 100 calls and the pitch of
    // 1/256 expected below depend on them.
    sweep_setup in;
    in.angle = angle;
    in.magnitude = mag;
    in.rows = in.cols = 256;
    in.threshold = 40;
    std::FILE* err = std::tmpfile();
    int calls = 0;
    sweep_edge_pair(in, err, [&](std::int32_t s, const conic_coeffs& c, std::int32_t w) {
        // Steps must arrive as 1, 2, 3 and so on, and with a single pair the numbering never
        // restarts.
        EXPECT_EQ(s, ++calls);
        EXPECT_EQ(w, 110);
        // Both normals (1, 0): the tangents are parallel and nothing is an ellipse.
        EXPECT_FALSE(eccen(c) > 1.0f);
    });
    EXPECT_EQ(calls, 100);
    // A stream that was written must be repositioned before it is read.
    std::rewind(err);
    char buf[128] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf, err);
    std::fclose(err);
    // The count is of pairs, not members: one pair prints 1 padded to six columns, then six
    // backspaces that let the next count overwrite it.
    EXPECT_EQ(std::string(buf, n), "dx 0.00390625 dy 0.00390625\n     1\b\b\b\b\b\b");
}

TEST(sweep_edge_pair, a_threshold_above_255_prints_only_the_pitch) {
    // All bytes are 255, the largest value, so only the threshold of 256 keeps pairs from forming.
    std::vector<std::uint8_t> bytes(100, 255);
    sweep_setup in;
    in.angle = bytes;
    in.magnitude = bytes;
    in.rows = in.cols = 10;
    in.threshold = 256;
    std::FILE* err = std::tmpfile();
    sweep_edge_pair(in, err, [](std::int32_t, const conic_coeffs&, std::int32_t) { FAIL(); });
    std::rewind(err);
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf, err);
    std::fclose(err);
    EXPECT_EQ(std::string(buf, n), "dx 0.1 dy 0.1\n");
}

TEST(normal_slopes, decode_the_angle_byte_as_a_gradient_line) {
    const auto square = normal_slopes(1.0f / 256, 1.0f / 256);
    // The slope is tan((byte - 128) * 0.025) * dx / dy, the y part of a normal whose x part is 1.
    EXPECT_EQ(square[128], 0.0f);
    EXPECT_EQ(square[129], static_cast<float>(std::tan(0.025)));
    const auto wide = normal_slopes(1.0f / 512, 1.0f / 256);  // dx / dy = 0.5
    EXPECT_EQ(wide[129], static_cast<float>(0.5 * std::tan(0.025)));
    // Near +-pi/2 the normal is steep; bytes 126 apart give nearly the same line.
    EXPECT_NEAR(std::fabs(square[65]) / 238.0f, 1.0f, 0.05f);
    // Bytes 65 and 191 are -1.575 and 1.575 radians, just past a quarter turn, where the tangent
    // is about 238 in size with opposite signs; hence the absolute value.
    EXPECT_NEAR(std::fabs(square[191]) / 238.0f, 1.0f, 0.05f);
    // Byte 2 is -3.15 radians, nearly half a turn, so its tangent is only about -0.008.
    EXPECT_NEAR(square[2], square[128], 0.01f);
}

}  // namespace
