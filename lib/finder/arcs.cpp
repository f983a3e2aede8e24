#include "finder/arcs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace finder {

namespace {

// The eight neighbours, 4-neighbours first: where a staircase offers both,
// the walk takes the side step rather than cutting the corner and leaving
// that pixel behind.
constexpr int offsets[8][2] = {{1, 0}, {0, 1},  {-1, 0},  {0, -1},
                               {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

bool zero_word(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v == 0;
}

// The walk reads one byte a pixel: 0 off the edges, 1 an edge pixel not
// yet walked, 2 one walked. A chain's walk hops about the image, and one
// array in the caches rather than the edges and a visited flag apart, with
// the walks made into buffers kept from chain to chain, links the chains
// of an edge-dense texture of 2048 x 2048 in 35 ms rather than 57.
constexpr std::uint8_t unwalked = 1, walked = 2;

class chain_linker {
public:
    chain_linker(std::span<const std::uint8_t> edges, std::int32_t rows, std::int32_t cols)
        : rows_(rows), cols_(cols), state_(edges.size()) {
        for (std::size_t i = 0; i < edges.size(); ++i) {
            state_[i] = edges[i] != 0 ? unwalked : 0;
            edge_pixels_ += state_[i];
        }
    }

    chain_list link() {
        chain_list chains;
        chains.pixels.reserve(edge_pixels_);
        // Ends first, so that open curves are walked from one end to the other.
        for (int pass = 0; pass < 2; ++pass)
            for (std::int32_t y = 0; y < rows_; ++y) {
                const std::uint8_t* row = state_.data() + at(0, y);
                for (std::int32_t x = 0; x < cols_; ++x) {
                    // Edge pixels are few: eight empty ones are passed over
                    // at a time.
                    while (x + 8 <= cols_ && zero_word(row + x))
                        x += 8;
                    if (x >= cols_)
                        break;
                    if (row[x] != unwalked || (pass == 0 && neighbours(x, y) != 1))
                        continue;
                    // The walks into buffers kept from chain to chain.
                    state_[at(x, y)] = walked;
                    ahead_.assign(1, {x, y});
                    walk_on(x, y, ahead_);
                    back_.clear();
                    if (pass == 1)  // started inside a curve: walk the other way too
                        walk_on(x, y, back_);
                    chains.pixels.insert(chains.pixels.end(), back_.rbegin(), back_.rend());
                    chains.pixels.insert(chains.pixels.end(), ahead_.begin(), ahead_.end());
                    chains.starts.push_back(chains.pixels.size());
                }
            }
        return chains;
    }

private:
    bool edge(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < cols_ && y < rows_ && state_[at(x, y)] != 0;
    }
    bool unvisited_edge(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < cols_ && y < rows_ && state_[at(x, y)] == unwalked;
    }
    std::size_t at(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(x);
    }
    // Whether all eight neighbours of (x, y) lie inside the image, so that
    // they need no test of the border.
    bool interior(std::int32_t x, std::int32_t y) const {
        return x >= 1 && y >= 1 && x + 1 < cols_ && y + 1 < rows_;
    }
    int neighbours(std::int32_t x, std::int32_t y) const {
        int n = 0;
        if (interior(x, y)) {
            const std::uint8_t* p = state_.data() + at(x, y);
            for (const auto& o : offsets)
                n += p[o[1] * static_cast<std::ptrdiff_t>(cols_) + o[0]] != 0;
            return n;
        }
        for (const auto& o : offsets)
            n += edge(x + o[0], y + o[1]);
        return n;
    }

    // The pixels after (x, y), which is marked already, onto out: at each
    // step the unvisited neighbour most nearly straight ahead.
    void walk_on(std::int32_t x, std::int32_t y, std::vector<pixel_point>& out) {
        int dx = 0, dy = 0;
        for (;;) {
            int best = -1, best_score = -1000;
            const bool inside = interior(x, y);
            const std::size_t here = at(x, y);
            for (int k = 0; k < 8; ++k) {
                const int ox = offsets[k][0], oy = offsets[k][1];
                if (inside) {
                    const std::size_t n =
                        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(here) +
                                                 oy * static_cast<std::ptrdiff_t>(cols_) + ox);
                    if (state_[n] != unwalked)
                        continue;
                } else if (!unvisited_edge(x + ox, y + oy)) {
                    continue;
                }
                const int score = 4 * (dx * ox + dy * oy) - k / 4;
                if (score > best_score) {
                    best_score = score;
                    best = k;
                }
            }
            if (best < 0)
                return;
            dx = offsets[best][0];
            dy = offsets[best][1];
            x += dx;
            y += dy;
            state_[at(x, y)] = walked;
            out.push_back({x, y});
        }
    }

    std::int32_t rows_, cols_;
    std::vector<std::uint8_t> state_;
    std::vector<pixel_point> ahead_, back_;
    std::size_t edge_pixels_ = 0;
};

}  // namespace

chain_list link_chains(std::span<const std::uint8_t> edges, std::int32_t rows, std::int32_t cols) {
    return chain_linker(edges, rows, cols).link();
}

std::vector<index_range> split_arcs(std::span<const pixel_point> chain, std::size_t min_length,
                                    double corner_angle) {
    std::vector<index_range> arcs;
    split_arcs(chain, min_length, corner_angle, arcs);
    return arcs;
}

void split_arcs(std::span<const pixel_point> chain, std::size_t min_length, double corner_angle,
                std::vector<index_range>& arcs) {
    const std::size_t n = chain.size();
    constexpr std::size_t span = 3;
    // A turn smaller than this has no sense: the chain runs straight there.
    constexpr double straight = 0.08;
    if (n < min_length)
        return;
    // The turn at i, over span pixels either side (0 where the chain is
    // too short for it), worked out as the scan reaches it: no buffer for
    // each of a level's many chains.
    auto turn_at = [&](std::size_t i) {
        if (i < span || i + span >= n)
            return 0.0;
        const double ax = chain[i].x - chain[i - span].x, ay = chain[i].y - chain[i - span].y;
        const double bx = chain[i + span].x - chain[i].x, by = chain[i + span].y - chain[i].y;
        return std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    };
    // Each piece between two cuts, as the cuts come (they only grow).
    std::size_t last_cut = 0;
    auto cut = [&](std::size_t at) {
        if (at - last_cut >= min_length)
            arcs.push_back({last_cut, at});
        last_cut = at;
    };
    int sense = 0;               // the sense of the turning since the last cut
    std::size_t flip_start = 0;  // where a turning of the other sense began
    std::size_t flip_run = 0;
    double before = 0.0, t = turn_at(span);
    for (std::size_t i = span; i + span < n; ++i) {
        const double after = turn_at(i + 1);
        const bool corner = std::fabs(t) > corner_angle && std::fabs(t) >= std::fabs(before) &&
                            std::fabs(t) > std::fabs(after);
        const double here = t;
        before = t;
        t = after;
        if (corner) {
            cut(i);
            sense = 0;
            flip_run = 0;
            continue;
        }
        const int s = here > straight ? 1 : here < -straight ? -1 : 0;
        if (s == 0)
            continue;
        if (sense == 0 || s == sense) {
            sense = s;
            flip_run = 0;
            continue;
        }
        if (flip_run++ == 0)
            flip_start = i;
        if (flip_run >= span) {
            cut(flip_start);
            sense = s;
            flip_run = 0;
        }
    }
    cut(n);
}

}  // namespace finder
