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
    // Comparing bytes rather than values tells -0 from +0, which == would treat as equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Every kernel length, widths around the vector sizes (the tails), random
// bytes: smoothing and both derivative forms agree with the plain passes.
TEST(row_passes, smoothing_and_derivatives_agree_with_the_plain_form) {
    std::mt19937 rng(3);
    const row_kernels plain = select_row_kernels(vector_path::plain, false);
    for (std::int32_t length = 2; length <= max_kernel_length; ++length) {
        // Puts sigma * 3.2553 halfway between two whole offsets, away from the point where the
        // kernel length changes. Length 4 gives sigma 1.075; the assertion below confirms that
        // make_kernel agrees.
        const double sigma = (length - 0.5) / 3.2553;
        const kernel kern = make_kernel(sigma, nullptr);
        ASSERT_EQ(kern.length, length);
        for (const std::size_t width : {1u, 7u, 8u, 9u, 31u, 200u}) {
            SCOPED_TRACE(testing::Message() << "L " << length << " width " << width);
            // The furthest taps lie length - 1 elements from the centre, so this margin keeps them
            // inside the buffers at both ends of the row.
            const std::size_t pad = static_cast<std::size_t>(length);
            std::vector<std::uint8_t> bytes(width + 2 * pad);
            std::vector<float> floats(width + 2 * pad);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 255 : rng() % 256);
            // The draw is made signed before 2 is subtracted, as an unsigned 0 - 2 would wrap. The
            // values run from -74.5 to 74.5.
            for (auto& f : floats)  // steps and plateaus: zero differences, -0 sums
                f = static_cast<float>(static_cast<int>(rng() % 5) - 2) * 37.25f;
            std::vector<double> sums(width);
            row_taps<std::uint8_t> byte_taps;
            row_taps<float> float_taps;
            // Both sets of taps share this buffer of width doubles, so the kernel calls below have
            // to run one after another.
            byte_taps.sums = float_taps.sums = sums.data();
            byte_taps.centre = bytes.data() + pad;
            // Taps start at 1; entry 0 of near and far is left unset. Shifted pointers into a
            // single row serve as the neighbouring taps.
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

// What a suppression row writes: the bytes start as 9, so that a byte left
// unwritten shows.
struct outputs {
    std::vector<std::uint8_t> dmag, mag, orient;
    std::vector<std::int32_t> starts;
    static outputs filled(std::size_t n) {
        return {std::vector<std::uint8_t>(n, 9), std::vector<std::uint8_t>(n, 9),
                std::vector<std::uint8_t>(n, 9), std::vector<std::int32_t>(n)};
    }
};

void expect_same(const outputs& got, const outputs& want) {
    EXPECT_EQ(got.dmag, want.dmag);
    EXPECT_EQ(got.mag, want.mag);
    EXPECT_EQ(got.orient, want.orient);
    EXPECT_EQ(got.starts, want.starts);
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
        auto run = [&](const row_kernels& k) {
            outputs o = outputs::filled(n);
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
            expect_same(got, want);
        }
    }
}

// Suppression from single-precision estimates against the plain form on the
// exact magnitudes: gradients from a few values (ties, |x| = |y|, zeros),
// spread ones (decided from the estimates), tiny and huge ones (beyond the
// estimates' range), near ties of z and t, and ones whose 7 m lies on an
// integer.
TEST(row_passes, estimated_suppression_agrees_with_the_plain_form_in_every_output) {
    std::mt19937 rng(23);
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, -2.5f, 7.0f, 0.125f, -40.0f, 1e-30f};
    const row_kernels plain = select_row_kernels(vector_path::plain, false);
    float near_tie = 1.0f;
    auto draw = [&](int kind) {
        switch (kind) {
            case 0:
                return values[rng() % std::size(values)];
            case 1:
                return static_cast<float>(static_cast<double>(rng() % 60001) / 100.0 - 300.0);
            case 2: {  // squares that underflow or overflow a float, beside plain ones
                const float scale[] = {3e-23f, 3e19f, 1.0f, 1e-30f};
                return scale[rng() % 4] * static_cast<float>(rng() % 9);
            }
            case 3:  // near ties: one gradient, scaled by a few ulps from pixel to pixel
                return near_tie *
                       (1.0f + static_cast<float>(static_cast<int>(rng() % 5) - 2) * 0x1p-23f);
            default:
                return values[rng() % std::size(values)];
        }
    };
    // A gradient whose 7 m lies within a few ulps of an integer: a scaled
    // Pythagorean pair over 7, each component moved by up to 3 ulps.
    auto near_integer = [&](float& x, float& y) {
        const int pairs[][2] = {{3, 4}, {5, 12}, {8, 15}, {20, 21}};
        const auto& p = pairs[rng() % std::size(pairs)];
        const double scale = static_cast<double>(1 + rng() % 7) / 7.0;
        auto nudge = [&](double v) {
            float f = static_cast<float>(v * scale);
            for (int step = static_cast<int>(rng() % 7) - 3; step != 0; step += step < 0 ? 1 : -1)
                f = std::nextafter(f, step < 0 ? 0.0f : 1e30f);
            return f;
        };
        x = nudge(p[0]);
        y = nudge(p[1]);
    };
    for (int trial = 0; trial < 1000; ++trial) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 70);
        const int kind = trial % 5;
        near_tie = static_cast<float>(rng() % 2000) / 16.0f + 0.5f;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " width " << width);
        const auto n = static_cast<std::size_t>(width) + 2;
        std::vector<float> gx[3], gy[3], estimate[3];
        std::vector<double> exact[3];
        // Huge and tiny gradients only in the outer rows, the strengths near
        // integers only in the middle one, each beside spread values: the
        // blocks are then clear of the other margins.
        auto kind_of_row = [kind](int r) {
            if (kind == 2)
                return r == 1 ? 1 : 2;
            if (kind == 4)
                return r == 1 ? 4 : 1;
            return kind;
        };
        for (int r = 0; r < 3; ++r) {
            gx[r].resize(n);
            gy[r].resize(n);
            for (std::size_t c = 0; c < n; ++c) {
                if (kind_of_row(r) == 4 && rng() % 4 != 0) {
                    near_integer(gx[r][c], gy[r][c]);
                    continue;
                }
                gx[r][c] = draw(rng() % 4 == 0 ? 0 : kind_of_row(r));
                gy[r][c] = rng() % 3 == 0 ? 0.0f : draw(rng() % 4 == 0 ? 0 : kind_of_row(r));
            }
            exact[r].resize(n);
            plain.magnitudes(gx[r].data(), gy[r].data(), n, exact[r].data());
        }
        auto run = [&](std::int32_t (*suppress)(const suppression_row&), const float* const* est) {
            outputs o = outputs::filled(n);
            suppression_row row;
            row.gx = gx[1].data();
            row.gy = gy[1].data();
            row.gx_up = gx[0].data();
            row.gy_up = gy[0].data();
            row.gx_down = gx[2].data();
            row.gy_down = gy[2].data();
            row.up = exact[0].data();
            row.mid = exact[1].data();
            row.down = exact[2].data();
            if (est != nullptr) {
                row.up_estimate = est[0];
                row.mid_estimate = est[1];
                row.down_estimate = est[2];
            }
            row.c0 = 1;
            row.c1 = width;
            row.derivative_mag = o.dmag.data();
            row.magnitude = o.mag.data();
            row.orientation = o.orient.data();
            row.starts = o.starts.data();
            row.start_high = 3;
            o.starts.resize(static_cast<std::size_t>(suppress(row)));
            return o;
        };
        const outputs want = run(plain.suppress, nullptr);
        for (const bool hypot_fast : {true, false}) {
            const row_kernels k = select_row_kernels(vector_path::avx2, hypot_fast);
            if (k.suppress_estimated == nullptr)
                GTEST_SKIP() << "no AVX2 on this processor";
            const float* est[3];
            for (int r = 0; r < 3; ++r) {
                estimate[r].assign(n, -1.0f);
                k.estimates(gx[r].data(), gy[r].data(), n, estimate[r].data());
                est[r] = estimate[r].data();
            }
            const outputs got = run(k.suppress_estimated, est);
            expect_same(got, want);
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
