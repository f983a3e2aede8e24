#include "edges/row_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

const vector_path fast_paths[] = {vector_path::fast, vector_path::avx2};

bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Every kernel length, widths around the vector sizes (the tails), random
// bytes: smoothing and both derivative forms agree with the plain passes.
TEST(row_passes, smoothing_and_derivatives_agree_with_the_plain_form) {
    std::mt19937 rng(3);
    const row_kernels plain = select_row_kernels(vector_path::plain, false);
    for (std::int32_t length = 2; length <= max_kernel_length; ++length) {
        const double sigma = (length - 0.5) / 3.2553;
        const kernel kern = make_kernel(sigma, nullptr);
        ASSERT_EQ(kern.length, length);
        for (const std::size_t width : {1u, 7u, 8u, 9u, 31u, 200u}) {
            SCOPED_TRACE(testing::Message() << "L " << length << " width " << width);
            const std::size_t pad = static_cast<std::size_t>(length);
            std::vector<std::uint8_t> bytes(width + 2 * pad);
            std::vector<float> floats(width + 2 * pad);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 255 : rng() % 256);
            for (auto& f : floats)  // steps and plateaus: zero differences, -0 sums
                f = static_cast<float>(static_cast<int>(rng() % 5) - 2) * 37.25f;
            std::vector<double> sums(width);
            row_taps<std::uint8_t> byte_taps;
            row_taps<float> float_taps;
            byte_taps.sums = float_taps.sums = sums.data();
            byte_taps.centre = bytes.data() + pad;
            for (std::int32_t k = 1; k < length; ++k) {
                byte_taps.near[k] = byte_taps.centre - k;
                byte_taps.far[k] = byte_taps.centre + k;
                float_taps.near[k] = floats.data() + pad - k;
                float_taps.far[k] = floats.data() + pad + k;
            }
            std::vector<float> want_s(width), want_d(width);
            plain.smooth(kern, byte_taps, width, want_s.data());
            plain.derive(kern, float_taps, width, want_d.data());
            for (const vector_path path : fast_paths) {
                const row_kernels k = select_row_kernels(path, true);
                std::vector<float> s(width), d(width);
                k.smooth(kern, byte_taps, width, s.data());
                k.derive(kern, float_taps, width, d.data());
                EXPECT_TRUE(same_floats(s, want_s));
                EXPECT_TRUE(same_floats(d, want_d));
            }
        }
    }
}

// Gradients drawn from a few values, so that ties between neighbours, the
// four cases and their borders (|x| = |y|, x y = 0) are all common.
TEST(row_passes, suppression_agrees_with_the_plain_form_in_every_output) {
    std::mt19937 rng(11);
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, -2.5f, 7.0f, 0.125f, -40.0f, 1e-30f};
    const row_kernels plain = select_row_kernels(vector_path::plain, false);
    for (int trial = 0; trial < 400; ++trial) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 70);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " width " << width);
        const auto n = static_cast<std::size_t>(width) + 2;
        std::vector<float> gx(n), gy(n);
        std::vector<double> up(n), mid(n), down(n);
        for (std::size_t c = 0; c < n; ++c) {
            gx[c] = values[rng() % std::size(values)];
            gy[c] = values[rng() % std::size(values)];
            for (std::vector<double>* r : {&up, &mid, &down})
                (*r)[c] = rng() % 4 == 0 ? 0.0 : static_cast<double>(rng() % 6) * 9.5;
        }
        struct outputs {
            std::vector<std::uint8_t> dmag, mag, orient;
            std::vector<std::int32_t> starts;
        };
        auto run = [&](const row_kernels& k) {
            outputs o{std::vector<std::uint8_t>(n, 9), std::vector<std::uint8_t>(n, 9),
                      std::vector<std::uint8_t>(n, 9), std::vector<std::int32_t>(n)};
            suppression_row row;
            row.gx = gx.data();
            row.gy = gy.data();
            row.up = up.data();
            row.mid = mid.data();
            row.down = down.data();
            row.c0 = 1;
            row.c1 = width;
            row.derivative_mag = o.dmag.data();
            row.magnitude = o.mag.data();
            row.orientation = o.orient.data();
            row.starts = o.starts.data();
            row.start_high = 120;
            o.starts.resize(static_cast<std::size_t>(k.suppress(row)));
            return o;
        };
        const outputs want = run(plain);
        for (const vector_path path : fast_paths) {
            const outputs got = run(select_row_kernels(path, true));
            EXPECT_EQ(got.dmag, want.dmag);
            EXPECT_EQ(got.mag, want.mag);
            EXPECT_EQ(got.orient, want.orient);
            EXPECT_EQ(got.starts, want.starts);
        }
    }
}

// Gradients whose strength byte is just at or just below each threshold,
// along the axes, the diagonals and random directions: every pixel that
// reaches the threshold is flagged, on every path and at every position of
// a block, and all paths flag the same blocks.
TEST(row_passes, reach_flags_every_block_holding_a_pixel_at_the_threshold) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    const row_kernels plain = select_row_kernels(vector_path::plain, false);
    for (const std::int32_t least : {1, 2, 7, 40, 99, 100, 120, 200, 254, 255}) {
        SCOPED_TRACE(testing::Message() << "least " << least);
        const float floor_sq = reach_floor(least);
        const std::size_t width = 203;  // blocks of 8 and a tail of 3
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<float> gx(width), gy(width);
            for (std::size_t i = 0; i < width; ++i) {
                // Lengths within a few ulps of least / 7, or well below.
                const double a = trial % 3 == 0   ? 0.0
                                 : trial % 3 == 1 ? 0.7853981633974483
                                                  : turn(rng);
                const double m =
                    static_cast<double>(least) / 7.0 *
                    (rng() % 4 == 0 ? 0.5
                                    : 1.0 + (static_cast<double>(rng() % 41) - 20.0) * 0x1p-24);
                gx[i] = static_cast<float>(m * std::cos(a));
                gy[i] = static_cast<float>(m * std::sin(a));
            }
            std::vector<std::uint8_t> want((width + 7) / 8);
            const std::int32_t want_set =
                plain.reach(gx.data(), gy.data(), width, floor_sq, want.data());
            for (std::size_t i = 0; i < width; ++i) {
                const double m = std::hypot(static_cast<double>(gx[i]), static_cast<double>(gy[i]));
                if (strength_byte(m) >= least) {
                    ASSERT_EQ(want[i / 8], 1) << "pixel " << i << " trial " << trial;
                }
            }
            for (const vector_path path : fast_paths) {
                std::vector<std::uint8_t> got(want.size(), 9);
                EXPECT_EQ(select_row_kernels(path, true)
                              .reach(gx.data(), gy.data(), width, floor_sq, got.data()),
                          want_set);
                EXPECT_EQ(got, want);
            }
        }
    }
}

}  // namespace
