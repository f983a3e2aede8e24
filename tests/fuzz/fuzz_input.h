#pragma once
// What the fuzz targets share: reading typed values from the fuzzer's bytes,
// splitting them into an argument vector, a bound on the work of one sweep,
// and a plain reference of the peak search to hold the fast one against.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "geometry/sweep.h"
#include "peaks/peaks.h"

// Stops the target when a property fails; the fuzzer records the input.
inline void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// The fuzzer's bytes, read front to back; past the end every value is 0.
class fuzz_bytes {
public:
    fuzz_bytes(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    template <class T>
    T take() {
        T v{};
        if (static_cast<std::size_t>(end_ - p_) >= sizeof v) {
            std::memcpy(&v, p_, sizeof v);
            p_ += sizeof v;
        }
        return v;
    }

    // A value 0 .. n - 1 from one byte.
    int below(int n) { return take<std::uint8_t>() % n; }

    std::span<const std::uint8_t> rest() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// An argument vector: argv0, then the bytes split at each NUL into words (a
// trailing NUL ends the last word; an empty word stays one). The words own
// the text; argv() points into them.
class fuzz_arguments {
public:
    fuzz_arguments(const char* argv0, std::span<const std::uint8_t> bytes) {
        words_.emplace_back(argv0);
        std::string word;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != 0) {
                word += static_cast<char>(bytes[i]);
                continue;
            }
            words_.push_back(word);
            word.clear();
        }
        if (!word.empty())
            words_.push_back(word);
        for (std::string& w : words_)
            pointers_.push_back(w.c_str());
        pointers_.push_back(nullptr);
    }

    int argc() const { return static_cast<int>(words_.size()); }
    const char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

// True when a sweep would take long enough to slow the fuzzer down: more
// than 250 pairs (each shrinks its range over up to thousands of divisions)
// or 20000 member evaluations. Targets skip such inputs, so that each runs in
// milliseconds.
inline bool sweep_too_long(const sweep_setup& in) {
    const strong_columns strong = list_strong_columns(in.magnitude, in.rows, in.cols, in.threshold);
    std::int64_t pairs = 0;
    for_each_strong_pair(strong, in.rows, in.cols, in.box_width, in.box_height,
                         [&](std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++pairs; });
    return pairs > 250 || pairs * std::max(in.steps, 0) > 20000;
}

// A step handler without vote_members, so that the sweep calls it member
// by member: the batched form of a step must vote exactly as this does.
template <class Step>
struct member_by_member {
    Step& step;
    void operator()(std::int32_t s, const conic_coeffs& m, std::int32_t w) { step(s, m, w); }
};

// The pair search and rasters of a fuzzed sweep: rows and cols (one byte
// each, below `sides`), the threshold (int16), the box width and height
// (two Box values) and the steps (one byte, 1 to max_steps); then, by
// take_pixels, an angle and a magnitude byte per pixel.
struct fuzz_sweep {
    sweep_setup setup;
    std::vector<std::uint8_t> angle, magnitude;

    template <class Box>
    static fuzz_sweep take_head(fuzz_bytes& in, int sides, int max_steps) {
        fuzz_sweep f;
        f.setup.rows = in.below(sides);
        f.setup.cols = in.below(sides);
        f.setup.threshold = in.take<std::int16_t>();
        f.setup.box_width = in.take<Box>();
        f.setup.box_height = in.take<Box>();
        f.setup.steps = 1 + in.below(max_steps);
        return f;
    }

    void take_pixels(fuzz_bytes& in) {
        angle.resize(static_cast<std::size_t>(setup.rows * setup.cols));
        magnitude.resize(angle.size());
        for (std::size_t i = 0; i < angle.size(); ++i) {
            angle[i] = in.take<std::uint8_t>();
            magnitude[i] = in.take<std::uint8_t>();
        }
        setup.angle = angle;
        setup.magnitude = magnitude;
    }
};

// The sweep's votes into a zero grid of `cells` counts, with the step that
// make_step(grid) gives, batched (its report lines to err); the same sweep
// member by member must give the same votes.
template <class MakeStep>
std::vector<std::int32_t> votes_both_ways(const sweep_setup& s, std::size_t cells,
                                          MakeStep make_step, std::FILE* err = nullptr) {
    std::vector<std::int32_t> batched(cells, 0), plain(cells, 0);
    auto batch_step = make_step(std::span<std::int32_t>(batched));
    sweep_edge_pair(s, err, batch_step);
    auto plain_step = make_step(std::span<std::int32_t>(plain));
    sweep_edge_pair(s, nullptr, member_by_member<decltype(plain_step)>{plain_step});
    require(batched == plain, "batched and member-by-member votes agree");
    return batched;
}

// The peak search done plainly, for grids of s1 x s2 x s3 cells (s3 = 1 and
// three_d false for a grid of two axes): every interior cell at least as high
// as each neighbour and equal to at most one, by falling count and then by
// flat index.
inline std::vector<peak_record> reference_peaks(std::span<const std::int32_t> grid, int s1, int s2,
                                                int s3, bool three_d) {
    std::vector<std::pair<std::int64_t, peak_record>> found;
    const auto at = [&](int i, int j, int k) {
        return grid[static_cast<std::size_t>((static_cast<std::int64_t>(i) * s2 + j) * s3 + k)];
    };
    const int k_lo = three_d ? 1 : 0, k_hi = three_d ? s3 - 1 : 1, dk = three_d ? 1 : 0;
    for (int i = 1; i < s1 - 1; ++i)
        for (int j = 1; j < s2 - 1; ++j)
            for (int k = k_lo; k < k_hi; ++k) {
                const std::int32_t v = at(i, j, k);
                bool highest = true;
                int ties = 0;
                for (int a = -1; a <= 1; ++a)
                    for (int b = -1; b <= 1; ++b)
                        for (int c = -dk; c <= dk; ++c) {
                            if (a == 0 && b == 0 && c == 0)
                                continue;
                            const std::int32_t n = at(i + a, j + b, k + c);
                            highest = highest && v >= n;
                            ties += v == n;
                        }
                if (highest && ties <= 1)
                    found.push_back({(static_cast<std::int64_t>(i) * s2 + j) * s3 + k,
                                     {i, j, three_d ? k : 0, v}});
            }
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        return x.second.count != y.second.count ? x.second.count > y.second.count
                                                : x.first < y.first;
    });
    std::vector<peak_record> records;
    for (const auto& f : found)
        records.push_back(f.second);
    return records;
}

inline bool same_records(std::span<const peak_record> a, std::span<const peak_record> b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const peak_record& x, const peak_record& y) {
            return x.idx1 == y.idx1 && x.idx2 == y.idx2 && x.idx3 == y.idx3 && x.count == y.count;
        });
}
