#pragma once
// The edge-pair sweep shared by the Hough programs: every pair of strong edge
// points within the search box, the family of conics through the pair, and a
// fixed number of its ellipses handed to the program's step handler.
//
// The loops over a pair's members, here and in the vote steps, are built
// with [[gnu::target_clones("avx2", "default")]] in the libraries' sources
// (an inline one in a header would get a resolver in every translation unit
// under clang): each is also built for AVX2 and the processor's best version
// is chosen when the program starts. Wider
// vectors run the same IEEE operations in the same order (-ffp-contract=off
// keeps multiplies and adds apart), so every version gives the same bits.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "common/report.h"
#include "ellipse_pairs/types.h"
#include "geometry/conic.h"
#include "geometry/top_member.h"

using ellipse_pairs::default_box;

struct sweep_setup {
    std::span<const std::uint8_t> angle;      // angle bytes: theta = (byte - 128) * 0.025 rad
    std::span<const std::uint8_t> magnitude;  // strength bytes 0..255
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t threshold = 0;                        // edge point when strength >= threshold
    float x0 = 0.0f, x1 = 1.0f, y0 = 0.0f, y1 = 1.0f;  // frame: column 0 at x0, row 0 at y0
    std::int32_t box_width = default_box;
    std::int32_t box_height = default_box;
    std::int32_t steps = 100;  // members swept per pair
    double area_limit = 1.0;   // largest frame area of the top member
};

// The sweep over a whole gradient pair in the standard frame (the image is
// the unit square), as every program runs it; steps and area_limit are the
// accumulator's to set.
inline sweep_setup edge_pair_setup(std::span<const std::uint8_t> angle,
                                   std::span<const std::uint8_t> magnitude, std::int32_t rows,
                                   std::int32_t cols, std::int32_t threshold,
                                   std::int32_t box_width, std::int32_t box_height) {
    sweep_setup s;
    s.angle = angle;
    s.magnitude = magnitude;
    s.rows = rows;
    s.cols = cols;
    s.threshold = threshold;
    s.box_width = box_width;
    s.box_height = box_height;
    return s;
}

// The strong pixels of each row, in column order: row r's columns are
// columns[row_start[r] .. row_start[r + 1]).
struct strong_columns {
    std::vector<std::int32_t> row_start;
    std::vector<std::int32_t> columns;
};

strong_columns list_strong_columns(std::span<const std::uint8_t> magnitude, std::int32_t rows,
                                   std::int32_t cols, std::int32_t threshold);

// The second normal component s for each angle byte: the gradient line
// tan((byte - 128) * 0.025) in double, carried into frame units by dx / dy
// (single), the product rounded to single. The normal is then (1, s).
std::array<float, 256> normal_slopes(float dx, float dy);

// The pairs in the order of the four loops "row i of P1, row j of P2
// (i + 5 <= j < i + box_height), column k of P1, column m of P2
// (k - half <= m < k + half)", keeping those whose two strengths reach the
// threshold; visit(i, k, j, m) is called for each. Costs in proportion to the
// strong pairs, not to every pixel pair of every box.
template <class Visit>
void for_each_strong_pair(const strong_columns& strong, std::int32_t rows, std::int32_t cols,
                          std::int32_t box_width, std::int32_t box_height, Visit&& visit) {
    const std::int64_t half = box_width / 2;
    if (half <= 0)
        return;
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::int32_t* p1_begin =
            strong.columns.data() + strong.row_start[static_cast<std::size_t>(i)];
        const std::int32_t* p1_end =
            strong.columns.data() + strong.row_start[static_cast<std::size_t>(i + 1)];
        if (p1_begin == p1_end)
            continue;
        const std::int64_t j_end = std::min<std::int64_t>(i + box_height, rows);
        for (std::int64_t j = i + 5; j < j_end; ++j) {
            const std::int32_t* p2_begin =
                strong.columns.data() + strong.row_start[static_cast<std::size_t>(j)];
            const std::int32_t* p2_end =
                strong.columns.data() + strong.row_start[static_cast<std::size_t>(j + 1)];
            const std::int32_t* window = p2_begin;
            for (const std::int32_t* p1 = p1_begin; p1 != p1_end; ++p1) {
                const std::int64_t k = *p1;
                const std::int64_t m_lo = std::max<std::int64_t>(k - half, 0);
                const std::int64_t m_hi = std::min<std::int64_t>(k + half, cols);
                // m_lo never falls as k grows, so the window start only moves on.
                while (window != p2_end && *window < m_lo)
                    ++window;
                for (const std::int32_t* p2 = window; p2 != p2_end && *p2 < m_hi; ++p2)
                    visit(static_cast<std::int32_t>(i), static_cast<std::int32_t>(k),
                          static_cast<std::int32_t>(j), *p2);
            }
        }
    }
}

// The number of pairs for_each_strong_pair would visit, counted a row pair
// at a time without visiting them; once the count passes `most` it stops
// and returns what it has (more than most).
std::int64_t count_strong_pairs(const strong_columns& strong, std::int32_t rows, std::int32_t cols,
                                std::int32_t box_width, std::int32_t box_height, std::int64_t most);

// The family of a pair and the first lambda of its top-member search, from
// the points (xa, ya) and (xb, yb) in frame units and the normal slopes s1
// and s2 of their angle bytes. Each normal (1, s) is turned to point
// towards the other point: the byte gives only the line of the gradient,
// not its sense.
struct pair_start {
    conic_family family;
    float lambda_0;
};

inline pair_start start_of_pair(float xa, float ya, float xb, float yb, float s1, float s2) {
    float n1x = 1.0f, n1y = s1, n2x = 1.0f, n2y = s2;
    if (static_cast<double>((xb - xa) * 1.0f + (yb - ya) * s1) < 0.0) {
        n1x = -1.0f;
        n1y = -s1;
    }
    if (static_cast<double>((xa - xb) * 1.0f + (ya - yb) * s2) < 0.0) {
        n2x = -1.0f;
        n2y = -s2;
    }
    return {make_family(xa, ya, n1x, n1y, xb, yb, n2x, n2y),
            first_top_lambda(lambda_range(xa, ya, n1x, n1y, xb, yb, n2x, n2y))};
}

// The members of one pair's sweep, step s = 1 .. steps at position s - 1,
// one array per coefficient so that a handler can measure them all in
// vectorised loops before it votes in step order.
struct member_batch {
    std::span<const float> A, C, F, E, D, B;
    conic_coeffs operator[](std::size_t i) const { return {A[i], C[i], F[i], E[i], D[i], B[i]}; }
};

// A handler that can take a pair's members all at once.
template <class H>
concept batch_handler = requires(H h, const member_batch& b, std::int32_t w) {
    h.vote_members(b, w);
};

// A handler that takes a batch of pairs in order, each as its family, its
// weight and its steps' lambdas (pair p's n lambdas at lambdas[p * n ..]),
// and forms the members itself (family_member of each lambda).
template <class H>
concept family_handler = requires(H h, std::span<const conic_family> f,
                                  std::span<const std::int32_t> w, const float* l, std::size_t n) {
    h.vote_families(f, w, l, n);
};

// The members at the given lambdas, coefficient by coefficient; unaliased
// outputs let the compiler vectorise the loop.
void family_members(const conic_family f, const float* __restrict lambda, std::size_t n,
                    float* __restrict A, float* __restrict C, float* __restrict F,
                    float* __restrict E, float* __restrict D, float* __restrict B);

// The lambdas step, 2 step, ... of `count` pairs, `steps` each (each sum
// rounded to single precision, as the sweep adds the step again and again),
// pair p's at out[p * steps ..]. Each sequence is a chain of additions, each
// waiting for the one before; eight pairs' chains run side by side so that
// the additions overlap (with AVX2, chosen at run time, in one vector).
void lambda_sequences(std::span<const float> lambda_step, std::int32_t steps, float* out);

// The running pair count of the sweep on standard error: after every pair
// the count as "%6d" and six backspaces, the bytes fprintf would write,
// formatted here into a large buffer that goes out in a few writes. The
// count is kept as decimal digits and incremented in place.
class progress_counter {
public:
    explicit progress_counter(std::FILE* err) : err_(err) {
        if (err_ != nullptr)
            buffer_.resize(1 << 16);
    }
    ~progress_counter() { flush(); }
    progress_counter(const progress_counter&) = delete;
    progress_counter& operator=(const progress_counter&) = delete;

    void count() {
        if (err_ == nullptr)
            return;
        // digits_ holds the count right-aligned, most significant first.
        int i = max_digits - 1;
        while (digits_[i] == '9') {
            digits_[i] = '0';
            --i;
        }
        digits_[i] = digits_[i] == ' ' ? '1' : static_cast<char>(digits_[i] + 1);
        width_ = std::max(width_, max_digits - i);
        const int shown = std::max(width_, 6);
        if (used_ + static_cast<std::size_t>(shown) + 6 > buffer_.size())
            flush();
        char* out = buffer_.data() + used_;
        std::memcpy(out, digits_ + max_digits - shown, static_cast<std::size_t>(shown));
        std::memcpy(out + shown, "\b\b\b\b\b\b", 6);
        used_ += static_cast<std::size_t>(shown) + 6;
    }

    void flush() {
        if (used_ > 0)
            std::fwrite(buffer_.data(), 1, used_, err_);
        used_ = 0;
    }

private:
    static constexpr int max_digits = 20;
    std::FILE* err_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    int width_ = 0;  // digits in use
    char digits_[max_digits] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// The pairs waiting for their top member: found in enumeration order, voted
// in that order once the whole batch has its top lambdas.
struct pair_batch {
    static constexpr std::size_t capacity = 1024;
    std::vector<conic_family> family;
    std::vector<float> lambda_0;
    std::vector<std::int32_t> weight;
    std::vector<float> top;
    top_search_scratch scratch;

    pair_batch() {
        family.reserve(capacity);
        lambda_0.reserve(capacity);
        weight.reserve(capacity);
        top.resize(capacity);
    }
    bool full() const { return family.size() == capacity; }
    void clear() {
        family.clear();
        lambda_0.clear();
        weight.clear();
    }
};

// Runs the sweep. Prints "dx <dx> dy <dy>" on err first, and after every
// accepted pair its running count as "%6d" and six backspaces (nothing when
// err is null). For each accepted pair and each step s = 1 .. steps, calls
//     vote_step(s, member, pair_weight)
// with the member's conic_coeffs and the sum of the two strength bytes; a
// handler with vote_families (family_handler) gets each batch of pairs in
// one call instead, and one with vote_members(batch, pair_weight) each
// pair's members; either must treat them in step order. Pairs are gathered
// in batches whose top members are searched together (top_member.h); the
// votes and counts follow in pair order. counts, when given, receives how
// the searches went.
template <class StepHandler>
void sweep_edge_pair(const sweep_setup& in, std::FILE* err, StepHandler&& vote_step,
                     top_search_counts* counts = nullptr) {
    const float dx = (in.x1 - in.x0) / static_cast<float>(in.cols);
    const float dy = (in.y1 - in.y0) / static_cast<float>(in.rows);
    report_printf(err, "dx %g dy %g\n", static_cast<double>(dx), static_cast<double>(dy));

    const strong_columns strong = list_strong_columns(in.magnitude, in.rows, in.cols, in.threshold);
    const std::array<float, 256> slope = normal_slopes(dx, dy);
    const float steps = static_cast<float>(in.steps);
    const std::size_t n = static_cast<std::size_t>(std::max(in.steps, 0));
    std::vector<float> scratch(6 * n);
    const std::span<float> A(scratch.data(), n), C(A.end(), n), F(C.end(), n), E(F.end(), n),
        D(E.end(), n), B(D.end(), n);
    const member_batch batch{A, C, F, E, D, B};
    std::vector<float> lambdas(pair_batch::capacity * n);
    progress_counter progress(err);
    pair_batch pairs;

    auto vote_batch = [&] {
        const std::size_t count = pairs.family.size();
        const std::span<float> top = std::span<float>(pairs.top).first(count);
        top_member_lambdas(pairs.family, pairs.lambda_0, in.area_limit, top, pairs.scratch, counts);
        for (float& t : top)
            t = t / steps;  // from here on the step of each pair's lambdas
        using handler = std::remove_cvref_t<StepHandler>;
        if constexpr (family_handler<handler> || batch_handler<handler>)
            lambda_sequences(top, in.steps, lambdas.data());
        if constexpr (family_handler<handler>) {
            vote_step.vote_families(std::span<const conic_family>(pairs.family),
                                    std::span<const std::int32_t>(pairs.weight), lambdas.data(), n);
            for (std::size_t p = 0; p < count; ++p)
                progress.count();
        } else {
            for (std::size_t p = 0; p < count; ++p) {
                const conic_family& family = pairs.family[p];
                const std::int32_t pair_weight = pairs.weight[p];
                const float lambda_step = pairs.top[p];
                if constexpr (batch_handler<handler>) {
                    family_members(family, lambdas.data() + p * n, n, A.data(), C.data(), F.data(),
                                   E.data(), D.data(), B.data());
                    vote_step.vote_members(batch, pair_weight);
                } else {
                    float lambda = lambda_step;
                    for (std::int32_t s = 1; s <= in.steps; ++s) {
                        vote_step(s, family_member(family, lambda), pair_weight);
                        lambda = lambda + lambda_step;
                    }
                }
                progress.count();
            }
        }
        pairs.clear();
    };

    for_each_strong_pair(
        strong, in.rows, in.cols, in.box_width, in.box_height,
        [&](std::int32_t i, std::int32_t k, std::int32_t j, std::int32_t m) {
            const std::size_t p1 = static_cast<std::size_t>(i) * static_cast<std::size_t>(in.cols) +
                                   static_cast<std::size_t>(k);
            const std::size_t p2 = static_cast<std::size_t>(j) * static_cast<std::size_t>(in.cols) +
                                   static_cast<std::size_t>(m);

            const float xa = in.x0 + static_cast<float>(k) * dx;
            const float ya = in.y0 + static_cast<float>(i) * dy;
            const float xb = in.x0 + static_cast<float>(m) * dx;
            const float yb = in.y0 + static_cast<float>(j) * dy;

            // The top member lies strictly inside the ellipse range and has
            // an area of at most area_limit (top_member.h).
            const pair_start start =
                start_of_pair(xa, ya, xb, yb, slope[in.angle[p1]], slope[in.angle[p2]]);
            pairs.family.push_back(start.family);
            pairs.lambda_0.push_back(start.lambda_0);
            pairs.weight.push_back(in.magnitude[p1] + in.magnitude[p2]);
            if (pairs.full())
                vote_batch();
        });
    vote_batch();
}
