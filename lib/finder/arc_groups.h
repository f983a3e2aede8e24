#pragma once
// Arcs grouped across junctions, a step of the guesses (guesses.h): where a
// neighbour touches an ellipse, or a bar or a fence lies across it, its
// outline breaks into arcs that end at the junctions, each too short to
// guess the ellipse from. Two arcs continue one another across a gap when
// their ends are near, the directions at the ends and across the gap are
// those of one circle (the chord across the gap halves the turn between
// the two tangents), and both turn the same way; each end is joined to the
// end that suits it best, both ways. The joined arcs, walked from end to
// end, are one group, and their pixels together one guess where they fit
// one ellipse.

#include <cstddef>
#include <span>
#include <vector>

#include "finder/arcs.h"
#include "finder/ellipse_fit.h"

namespace finder {

// The widest gap joined, in pixels of the arcs' level: a gap twice as wide
// is half as wide a level up, where the same arcs are guessed from again.
inline constexpr double most_join_gap = 12.0;
// The most the directions at two ends may differ from one circle: each
// tangent from the chord across the gap, and the two halves of the turn
// from one another (radians).
inline constexpr double most_join_angle = 0.5;
inline constexpr double most_join_mismatch = 0.25;
// A group is walked no further than this many arcs (a longer path is
// guessed from in overlapping groups of this many).
inline constexpr std::size_t most_grouped_arcs = 12;
// A group is kept where its arcs together are this many times as long as
// its longest: otherwise that arc alone guesses the ellipse as well.
inline constexpr double least_group_gain = 1.5;
// The group's pixels must lie this close (rms, pixels of the level) to the
// ellipse fitted to them all, for the arcs to be pieces of one ellipse.
inline constexpr double most_group_rms = 1.0;

// The groups of at least two arcs, each as indices into arcs in the order
// they are walked. Arcs of one chain (chain_of, one entry an arc) join
// none of one another: a chain's arcs are guessed from together already.
// Arcs shorter than a few pixels or without a sense of turning join none.
// The same for the same arcs, in a fixed order, on any number of threads.
std::vector<std::vector<std::size_t>> group_arcs(std::span<const std::span<const pixel_point>> arcs,
                                                 std::span<const std::size_t> chain_of,
                                                 int threads = 1);

// An arc without end_trim pixels at either end (a quarter of a shorter
// one): at a junction the edge of what lies across bends an arc's last
// pixels towards its own, so the directions at the ends and the group's
// fit leave them out.
inline constexpr std::size_t end_trim = 3;
std::size_t trimmed(std::size_t length);
std::span<const pixel_point> junction_free(std::span<const pixel_point> arc);

// The rms distance (pixels) of the pixels from the ellipse, to first order.
double rms_distance(std::span<const pixel_point> pixels, const ellipse& e);

}  // namespace finder
