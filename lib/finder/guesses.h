#pragma once
// Stage 3 of find_ellipses: guesses from the pyramid. At each level the
// tracked edges are linked into chains and cut into arcs at corners; each
// arc, its halves, a closed curve's arcs together and the arcs of several
// chains grouped across the junctions between them (arc_groups.h) give a
// guess when an ellipse through their pixels is supported along its
// perimeter at that level. The coarse levels also cast the edge-pair centre votes that give
// the table its center_votes column.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ellipse_pairs/ellipse_pairs.h"
#include "finder/level_votes.h"
#include "finder/stages.h"

namespace finder {

// The pyramid stops when a side would fall below this many pixels, and has
// at most most_levels levels.
inline constexpr std::int32_t smallest_level_side = 24;
inline constexpr std::int32_t most_levels = 16;
// Arcs shorter than this, in pixels of their level, give no guess.
inline constexpr std::size_t shortest_arc = 8;
// Arcs at least twice this long (pixels of their level) are also guessed
// from in halves.
inline constexpr std::size_t halved_arc = 24;
// A chain turning by more than this over a few pixels has a corner there.
inline constexpr double corner_angle = 1.05;
// A guess whose perimeter has less edge support than this at its own level
// is not fitted.
inline constexpr double least_level_support = 0.3;
// The centre votes run on pyramid levels no larger than this many pixels a
// side, with a search box of half the shorter side up to largest_vote_box
// and vote_steps members a pair: pairs grow with the box and the edges, so
// the votes stay on the coarse levels, where a level of a 4-megapixel image
// takes a few tens of milliseconds.
inline constexpr std::int32_t largest_voting_side = 192;
inline constexpr std::int32_t largest_vote_box = 96;
inline constexpr std::int32_t smallest_vote_box = 16;
// The pairs a level may vote with, about: where the edges are too dense for
// a box of smallest_vote_box (texture), the level does not vote.
inline constexpr std::int64_t vote_pair_budget = 3000;
inline constexpr std::int32_t vote_steps = 12;
inline constexpr float vote_max_ratio = 8.0f;

struct pyramid_guesses {
    std::vector<guess> guesses;      // all of them, most evidence first
    std::vector<level_votes> votes;  // of the levels that voted
};

// The guesses of level 0's tracked edges (tracked0, the size of
// pyramid[0]) and of each level above, whose edges come from the library's
// detector with thresholds fitted to the level's share of the image's
// noise. The work is shared among up to `threads` threads; the guesses are
// the same for any number.
pyramid_guesses guess_from_pyramid(std::span<const std::uint8_t> tracked0,
                                   std::span<const ellipse_pairs::image> pyramid, double noise,
                                   int threads = 1);

}  // namespace finder
