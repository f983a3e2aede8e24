#include "geometry/top_member.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/sweep.h"
#include "scenes/synthetic.h"

namespace {

// Fewer pairs under the sanitizers, which run unoptimised.
std::size_t scaled(std::size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    return n / 8;
#else
    return n;
#endif
}

struct pair_families {
    std::vector<conic_family> family;
    std::vector<float> lambda_0;
};

// The pairs of a gradient image as the sweep forms them: both points in
// frame units, the normals from the angle bytes turned towards the other
// point, the family and its first lambda.
pair_families pairs_of(const gradient_images& g, std::int32_t threshold, std::int32_t box,
                       std::size_t most) {
    pair_families out;
    const float dx = 1.0f / static_cast<float>(g.cols), dy = 1.0f / static_cast<float>(g.rows);
    const std::array<float, 256> slope = normal_slopes(dx, dy);
    const strong_columns strong = list_strong_columns(g.magnitude, g.rows, g.cols, threshold);
    for_each_strong_pair(strong, g.rows, g.cols, box, box, [&](int i, int k, int j, int m) {
        if (out.family.size() >= most)
            return;
        const float xa = static_cast<float>(k) * dx, ya = static_cast<float>(i) * dy;
        const float xb = static_cast<float>(m) * dx, yb = static_cast<float>(j) * dy;
        const float s1 = slope[g.angle[static_cast<std::size_t>(i * g.cols + k)]];
        const float s2 = slope[g.angle[static_cast<std::size_t>(j * g.cols + m)]];
        const pair_start start = start_of_pair(xa, ya, xb, yb, s1, s2);
        out.family.push_back(start.family);
        out.lambda_0.push_back(start.lambda_0);
    });
    return out;
}

// The number of pairs whose top lambda differs, bit for bit, from the plain
// loop's, searching in batches as the sweep does (of 1024 pairs, or of
// `batch`: an odd size leaves lanes of the vector scan empty).
std::size_t differences(const pair_families& p, double limit, top_search_counts* counts,
                        top_search_form form = {}, std::size_t batch = pair_batch::capacity) {
    top_search_scratch scratch;
    std::vector<float> top(p.family.size());
    for (std::size_t b = 0; b < p.family.size(); b += batch) {
        const std::size_t n = std::min<std::size_t>(batch, p.family.size() - b);
        top_member_lambdas(std::span(p.family).subspan(b, n), std::span(p.lambda_0).subspan(b, n),
                           limit, std::span(top).subspan(b, n), scratch, counts, form);
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < p.family.size(); ++i) {
        const float want = plain_top_lambda(p.family[i], p.lambda_0[i], limit);
        if (std::memcmp(&want, &top[i], sizeof want) != 0 && bad++ < 3)
            ADD_FAILURE() << "pair " << i << ": plain " << want << ", found " << top[i];
    }
    return bad;
}

// The forms of the search: the scan of the first steps in vectors, one
// pair at a time, cut short after a few steps (so that the certificates
// take over mid-sequence, odd and even), or left out.
const top_search_form forms[] = {{}, {1024, false}, {7, true}, {16, true}, {0, true}};

// Scenes whose pairs need from no shrinking at all to thousands of steps:
// small and large ellipses, boxes from 25 to 200, both area limits.
TEST(top_member_lambdas, finds_the_plain_loops_lambda_on_generated_scenes) {
    const ellipse_shape small[] = {{40, 30, 14, 9, 0.3}, {20, 50, 8, 6, -0.8}};
    const ellipse_shape large[] = {{128, 120, 90, 60, 0.4}, {60, 200, 40, 30, -1.1}};
    const struct {
        int rows, cols;
        std::span<const ellipse_shape> shapes;
        int box;
    } scenes[] = {
        {64, 64, small, 25}, {256, 256, large, 89}, {131, 97, small, 60}, {256, 256, large, 200}};
    top_search_counts counts;
    for (const auto& sc : scenes) {
        const gradient_images g = ellipse_gradients(sc.rows, sc.cols, sc.shapes, 200);
        const pair_families p = pairs_of(g, 1, sc.box, scaled(80'000));
        for (const double limit : {1.0, 0.2}) {
            for (const top_search_form& form : forms) {
                SCOPED_TRACE(testing::Message() << sc.rows << " x " << sc.cols << " box " << sc.box
                                                << " limit " << limit << " scan " << form.scan_steps
                                                << " vectors " << form.vectors);
                EXPECT_EQ(differences(p, limit, &counts, form), 0u) << "of " << p.family.size();
            }
        }
    }
    // The scenes reach every branch of the search.
    EXPECT_GT(counts.at_first, 0);
    EXPECT_GT(counts.scanned, 0);
    EXPECT_GT(counts.certified, 0);
    EXPECT_GT(counts.plain_near, 0);
    EXPECT_GT(counts.plain_bound, 0);
}

TEST(top_member_lambdas, gives_the_same_lambdas_for_any_batch) {
    // Batches of 1 to 37 pairs: vectors of the scan that never fill, and
    // lanes that empty at different steps and are refilled or moved.
    const ellipse_shape large[] = {{128, 120, 90, 60, 0.4}, {60, 200, 40, 30, -1.1}};
    const gradient_images g = ellipse_gradients(256, 256, large, 200);
    const pair_families p = pairs_of(g, 1, 200, scaled(20'000));
    for (const std::size_t batch : {1u, 7u, 9u, 37u}) {
        SCOPED_TRACE(batch);
        EXPECT_EQ(differences(p, 1.0, nullptr, {}, batch), 0u);
        EXPECT_EQ(differences(p, 1.0, nullptr, {24, true}, batch), 0u);
    }
}

TEST(top_member_lambdas, finds_the_plain_loops_lambda_for_hostile_families) {
    // Random points and normals, parallel and zero normals (a lambda_max
    // that is infinite, zero or not a number), tiny and huge scales, and
    // limits of every sign and size.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> pos(0.0f, 1.0f), dir(-30.0f, 30.0f);
    std::uniform_int_distribution<int> scale(-40, 40);
    pair_families p;
    for (std::size_t i = 0; i < scaled(40'000); ++i) {
        const float s = std::ldexp(1.0f, i % 5 == 0 ? scale(rng) : 0);
        const float x1 = pos(rng) * s, y1 = pos(rng) * s, x2 = pos(rng) * s, y2 = pos(rng) * s;
        float n1x = dir(rng), n1y = dir(rng), n2x = dir(rng), n2y = dir(rng);
        if (i % 7 == 0) {
            n2x = -n1x;  // antiparallel
            n2y = -n1y;
        }
        if (i % 11 == 0)
            n1x = n1y = 0.0f;
        p.family.push_back(make_family(x1, y1, n1x, n1y, x2, y2, n2x, n2y));
        float l0 = first_top_lambda(lambda_range(x1, y1, n1x, n1y, x2, y2, n2x, n2y));
        if (i % 13 == 0)
            l0 = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 50);
        if (i % 17 == 0)
            l0 = std::numeric_limits<float>::infinity();
        p.lambda_0.push_back(l0);
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const double limit : {1.0, 0.2, 1e6, inf, std::nan("")}) {
        for (const top_search_form& form : forms) {
            SCOPED_TRACE(testing::Message() << limit << " scan " << form.scan_steps);
            EXPECT_EQ(differences(p, limit, nullptr, form), 0u);
        }
    }
    // Limits that only a vanishing lambda meets run the sequence down to
    // the subnormals and to 0: a few pairs suffice.
    p.family.resize(500);
    p.lambda_0.resize(500);
    for (const double limit : {1e-6, 0.0, -1.0}) {
        for (const top_search_form& form : forms) {
            SCOPED_TRACE(testing::Message() << limit << " scan " << form.scan_steps);
            EXPECT_EQ(differences(p, limit, nullptr, form), 0u);
        }
    }
}

// The certificate's two premises, checked against the area of the exact
// member in long double: the exact area grows with lambda along the
// sequence, and the computed area lies within the bound of it.
TEST(area_error_bound, holds_against_the_exact_area_and_the_exact_area_grows) {
    const ellipse_shape shapes[] = {{128, 120, 90, 60, 0.4}, {60, 200, 40, 30, -1.1}};
    const gradient_images g = ellipse_gradients(256, 256, shapes, 200);
    const pair_families p = pairs_of(g, 1, 120, scaled(20'000));
    auto exact_area = [](const conic_family& f, float lambda) {
        using ld = long double;
        const ld l = lambda, h = l / 2;
        const ld A = ld{f.aa} - l * ld{f.nxx}, C = ld{f.bb} - l * ld{f.nyy};
        const ld F = ld{f.cc} - l * ld{f.k1} * ld{f.k2};
        const ld E = ld{f.e0} + h * ld{f.e1}, D = ld{f.d0} + h * ld{f.d1};
        const ld B = ld{f.b0} - h * ld{f.b1};
        const ld det = A * C - B * B;
        const ld k = (A * E * E - 2 * B * E * D + C * D * D) / det - F;
        return std::fabs(k) * 3.141592653589793L / std::sqrt(det);
    };
    std::size_t bounded = 0;
    for (std::size_t i = 0; i < p.family.size(); ++i) {
        const conic_family& f = p.family[i];
        const float l0 = p.lambda_0[i];
        // The last 40 steps before the plain loop stops.
        std::vector<float> seq{l0};
        while (seq.size() < 4000 && static_cast<double>(area(family_member(f, seq.back()))) > 1.0)
            seq.push_back(next_top_lambda(seq.back()));
        const std::size_t from = seq.size() > 40 ? seq.size() - 40 : 0;
        for (std::size_t s = from + 1; s < seq.size(); ++s)
            EXPECT_LT(exact_area(f, seq[s]), exact_area(f, seq[s - 1])) << "pair " << i;
        const double rho = area_error_bound(f, seq.back(), l0, 1.0);
        if (!std::isfinite(rho))
            continue;
        ++bounded;
        for (std::size_t s = from; s < seq.size(); ++s) {
            const long double want = exact_area(f, seq[s]);
            const long double got = area(family_member(f, seq[s]));
            if (want >= 1.0L / (1.0L + rho)) {  // the bound's premise on the area
                EXPECT_LE(std::fabs(got - want), rho * want) << "pair " << i << " step " << s;
            }
        }
    }
    EXPECT_GT(bounded, p.family.size() / 2);
}

TEST(lambda_sequences, equal_the_running_sums_of_the_sweep) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> step(1e-6f, 3.0f);
    for (const std::size_t count : {1u, 7u, 8u, 9u, 100u}) {
        for (const std::int32_t steps : {1, 100, 300}) {
            std::vector<float> lambda_step(count);
            for (auto& s : lambda_step)
                s = step(rng);
            std::vector<float> got(count * static_cast<std::size_t>(steps));
            lambda_sequences(lambda_step, steps, got.data());
            for (std::size_t p = 0; p < count; ++p) {
                float l = lambda_step[p];
                for (std::int32_t s = 0; s < steps; ++s) {
                    ASSERT_EQ(
                        got[p * static_cast<std::size_t>(steps) + static_cast<std::size_t>(s)], l);
                    l = l + lambda_step[p];
                }
            }
        }
    }
}

TEST(progress_counter, writes_the_bytes_of_fprintf_past_a_million) {
    // Counts from 1 to past 10^6 (where "%6lld" stops padding), enough to
    // flush the buffer many times.
    std::FILE* ours = std::tmpfile();
    std::FILE* theirs = std::tmpfile();
    {
        progress_counter progress(ours);
        for (long long i = 1; i <= 1'000'200; ++i) {
            progress.count();
            if (i < 20 || i > 999'990)
                std::fprintf(theirs, "%6lld\b\b\b\b\b\b", i);
            else if (i == 20)
                for (long long j = 20; j <= 999'990; ++j)
                    std::fprintf(theirs, "%6lld\b\b\b\b\b\b", j);
        }
    }
    auto contents = [](std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
        return text;
    };
    const std::string a = contents(ours), b = contents(theirs);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
}

}  // namespace
