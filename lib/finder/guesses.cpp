#include "finder/guesses.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/parallel.h"
#include "finder/arc_groups.h"
#include "finder/arcs.h"
#include "finder/strip_edges.h"
#include "finder/thresholds.h"

namespace finder {

namespace {

// The chains handed to a thread at a time.
constexpr std::size_t chains_a_block = 64;

// The fraction of the perimeter (at level scale) with a tracked edge pixel
// in the 3 x 3 block around it.
double level_support(const ellipse& e, std::span<const std::uint8_t> edges, std::int32_t rows,
                     std::int32_t cols) {
    std::size_t samples = 0, hits = 0;
    for_each_perimeter_sample(e, 1.0, [&](double x, double y, double, double) {
        const long cx = std::lround(x), cy = std::lround(y);
        if (cx < 0 || cy < 0 || cx >= cols || cy >= rows)
            return;
        ++samples;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                const long px = cx + dx, py = cy + dy;
                if (px >= 0 && py >= 0 && px < cols && py < rows &&
                    edges[static_cast<std::size_t>(py) * static_cast<std::size_t>(cols) +
                          static_cast<std::size_t>(px)] != 0) {
                    ++hits;
                    return;
                }
            }
    });
    return samples == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(samples);
}

std::optional<ellipse> fit_pixels(std::span<const pixel_point> pixels) {
    std::vector<weighted_point> points;
    points.reserve(pixels.size());
    for (const pixel_point& p : pixels)
        points.push_back({static_cast<double>(p.x), static_cast<double>(p.y), 1.0});
    const auto k = fit_ellipse_conic(points);
    if (!k)
        return std::nullopt;
    return to_ellipse(*k);
}

// One level's tracked edges, as the guesses read them.
struct level_edges {
    std::span<const std::uint8_t> tracked;
    std::int32_t rows, cols;
    int level;
};

// The guess of an ellipse through the pixels, when one fits them and is
// supported along its perimeter at their level (and, for a group of arcs,
// lies close to all of them); into out.
void consider(std::span<const pixel_point> pixels, const level_edges& l, bool grouped,
              std::vector<guess>& out) {
    const double limit = 4.0 * std::max(l.rows, l.cols);
    const auto e = fit_pixels(pixels);
    if (!e || e->b < 1.0 || e->a > limit || e->a / e->b > 20.0)
        return;
    if (grouped && rms_distance(pixels, *e) > most_group_rms)
        return;
    if (level_support(*e, l.tracked, l.rows, l.cols) < least_level_support)
        return;
    const double scale = static_cast<double>(1 << l.level);
    guess g{to_level0(*e, l.level), static_cast<double>(pixels.size()) * scale, l.level};
    g.arc_count = std::min(arc_samples, pixels.size());
    for (std::size_t i = 0; i < g.arc_count; ++i) {
        const std::size_t at = g.arc_count > 1 ? i * (pixels.size() - 1) / (g.arc_count - 1) : 0;
        g.arc[2 * i] = static_cast<float>(to_level0(pixels[at].x, l.level));
        g.arc[2 * i + 1] = static_cast<float>(to_level0(pixels[at].y, l.level));
    }
    out.push_back(g);
}

// The guesses of one chain's arcs: each arc, the halves of a long one, and
// all of them together.
void guess_from_arcs(std::span<const pixel_point> chain, std::span<const index_range> arcs,
                     const level_edges& l, std::vector<guess>& out) {
    for (const index_range& r : arcs) {
        consider(chain.subspan(r.begin, r.end - r.begin), l, false, out);
        // Where two overlapping ellipses meet at a shallow angle the arc
        // runs on from one into the other: its halves are guesses too.
        const std::size_t length = r.end - r.begin;
        if (length >= 2 * halved_arc) {
            consider(chain.subspan(r.begin, length / 2), l, false, out);
            consider(chain.subspan(r.begin + length / 2, length - length / 2), l, false, out);
        }
    }
    // A closed curve cut at the tips of its major axis: its arcs together.
    if (arcs.size() >= 2)
        consider(chain.subspan(arcs.front().begin, arcs.back().end - arcs.front().begin), l, false,
                 out);
}

// The arcs of a block of chains, one after another, with the chain of
// each (one list for many chains spares an allocation for each).
struct block_arcs {
    std::vector<index_range> arcs;
    std::vector<std::size_t> chain_of;
};

// The guesses of the arcs of all chains grouped across the junctions
// between them (arc_groups.h), a guess of each group's pixels together.
void guess_from_groups(const chain_list& chains, const std::vector<block_arcs>& blocks,
                       const level_edges& l, int threads, std::vector<guess>& all) {
    std::vector<std::span<const pixel_point>> arcs;
    std::vector<std::size_t> chain_of;
    for (const block_arcs& b : blocks)
        for (std::size_t k = 0; k < b.arcs.size(); ++k) {
            const index_range& r = b.arcs[k];
            arcs.push_back(chains[b.chain_of[k]].subspan(r.begin, r.end - r.begin));
            chain_of.push_back(b.chain_of[k]);
        }
    const std::vector<std::vector<std::size_t>> groups = group_arcs(arcs, chain_of, threads);
    std::vector<std::vector<guess>> of_block((groups.size() + chains_a_block - 1) / chains_a_block);
    common::parallel_for(threads, of_block.size(), 1, [&](std::size_t b) {
        std::vector<pixel_point> pixels;
        for (std::size_t k = b * chains_a_block;
             k < std::min(groups.size(), (b + 1) * chains_a_block); ++k) {
            pixels.clear();
            for (std::size_t a : groups[k]) {
                const std::span<const pixel_point> inner = junction_free(arcs[a]);
                pixels.insert(pixels.end(), inner.begin(), inner.end());
            }
            consider(pixels, l, true, of_block[b]);
        }
    });
    for (const std::vector<guess>& g : of_block)
        all.insert(all.end(), g.begin(), g.end());
}

// The guesses of the chains of one level's tracked edges: of each chain's
// arcs, then of the arcs grouped across chains. The chains go to the
// threads chains_a_block at a time, each block's arcs and guesses kept
// together, and all are taken in the chains' order.
void guess_from_chains(std::span<const std::uint8_t> tracked, std::int32_t rows, std::int32_t cols,
                       int level, int threads, std::vector<guess>& all) {
    const chain_list chains = link_chains(tracked, rows, cols);
    const level_edges l{tracked, rows, cols, level};
    threads = common::threads_for(threads, tracked.size(), common::least_pixels_a_thread);
    const std::size_t blocks = (chains.size() + chains_a_block - 1) / chains_a_block;
    std::vector<std::vector<guess>> of_block(blocks);
    std::vector<block_arcs> arcs_of(blocks);
    common::parallel_for(threads, blocks, 1, [&](std::size_t b) {
        block_arcs& own = arcs_of[b];
        for (std::size_t c = b * chains_a_block;
             c < std::min(chains.size(), (b + 1) * chains_a_block); ++c) {
            const std::size_t first = own.arcs.size();
            split_arcs(chains[c], shortest_arc, corner_angle, own.arcs);
            own.chain_of.resize(own.arcs.size(), c);
            guess_from_arcs(chains[c], std::span(own.arcs).subspan(first), l, of_block[b]);
        }
    });
    for (const std::vector<guess>& g : of_block)
        all.insert(all.end(), g.begin(), g.end());
    guess_from_groups(chains, arcs_of, l, threads, all);
}

// The guesses of a pyramid level above the first: the library's edge
// detector with thresholds fitted to the level's noise, then its chains.
// On a level small enough, also the edge-pair centre votes of its tracked
// edges (into votes).
void guess_from_level(const ellipse_pairs::image& level_image, int level, double noise, int threads,
                      std::vector<guess>& out, std::vector<level_votes>& votes) {
    const bool voting = std::max(level_image.rows, level_image.cols) <= largest_voting_side;
    const ellipse_pairs::edge_images edges =
        detect_edges_in_strips(level_image.view(), level_edge_options(noise), threads, voting);
    guess_from_chains(edges.edges.pixels, edges.edges.rows, edges.edges.cols, level, threads, out);
    if (voting) {
        const std::int32_t wanted =
            std::min({level_image.rows / 2, level_image.cols / 2, largest_vote_box});
        const std::int32_t box =
            affordable_box(edges.edges.pixels, level_image.rows, level_image.cols, wanted,
                           smallest_vote_box, vote_pair_budget);
        if (box >= smallest_vote_box)
            votes.push_back(vote_level_centers(edges.orientation.pixels, edges.edges.pixels,
                                               level_image.rows, level_image.cols, level, box,
                                               vote_steps, vote_max_ratio));
    }
}

}  // namespace

pyramid_guesses guess_from_pyramid(std::span<const std::uint8_t> tracked0,
                                   std::span<const ellipse_pairs::image> pyramid, double noise,
                                   int threads) {
    pyramid_guesses out;
    // Each level's guesses and votes apart, then all in the levels' order;
    // the levels go side by side, and level 0's chains, the most work,
    // share the threads among themselves too.
    const std::size_t levels = pyramid.size();
    std::vector<std::vector<guess>> of_level(levels);
    std::vector<std::vector<level_votes>> votes_of_level(levels);
    common::parallel_for(threads, levels, 1, [&](std::size_t k) {
        if (k == 0)
            guess_from_chains(tracked0, pyramid[0].rows, pyramid[0].cols, 0, threads, of_level[0]);
        else
            guess_from_level(pyramid[k], static_cast<int>(k), noise / static_cast<double>(1 << k),
                             threads, of_level[k], votes_of_level[k]);
    });
    for (std::size_t k = 0; k < levels; ++k) {
        out.guesses.insert(out.guesses.end(), of_level[k].begin(), of_level[k].end());
        out.votes.insert(out.votes.end(), votes_of_level[k].begin(), votes_of_level[k].end());
    }
    std::stable_sort(out.guesses.begin(), out.guesses.end(),
                     [](const guess& x, const guess& y) { return x.evidence > y.evidence; });
    return out;
}

}  // namespace finder
