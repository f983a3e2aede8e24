#pragma once
// Stage 5 of find_ellipses: the selection. The candidates, best first,
// compete for their edge points: each is measured again without the points
// of those kept before it and kept only when it still passes. Of two fits
// that share their edges (a fit across two overlapping ellipses and the
// ellipses themselves, a sliver hugging a drawn line and the drawing) the
// better keeps them. Then:
//   outlines      the inner and outer edges of a drawn outline become one
//                 ellipse, its mid-line;
//   open ends     thin small fits open at an end (pieces of strokes) go;
//   relief        a weak ellipse wholly inside a strong one is that
//                 object's relief, not a row;
//   halos         a blurred ring about a sharp ellipse is its halo;
//   shared edges  a row running along a stronger row's edge for much of its
//                 perimeter is a second fit of that edge.
// What remains is ordered strongest first (supported perimeter).

#include <vector>

#include "finder/edge_points.h"
#include "finder/stages.h"

namespace finder {

// The pixels of RMS distance at which a candidate's ranking falls by e.
inline constexpr double ranking_rms = 0.5;
// A fit of a blurred edge is ranked by its fit on the level where that
// edge is sharp when its semi-minor axis is at least this many pixels
// there: a smaller one, in noise, meets the edges of its neighbours on
// that level and would rank above the fits that tell them apart.
inline constexpr double least_sharp_ranking_semi_minor = 12.0;
// The strengths of an outline's two edges differ by at most this factor.
inline constexpr double most_outline_strength_ratio = 2.5;
// A thin small ellipse (semi-minor axis below thin_semi_minor, the major
// at least thin_ratio times longer) needs least_tip_support at both ends:
// its rounded ends are all that tells it from a piece of a stroke or a
// blade of grass, which end on one side or none. Of a drawn outline's two
// edges one suffices (the inner edge's sharp ends blur away).
inline constexpr double thin_semi_minor = 4.0;
inline constexpr double thin_ratio = 1.5;
// An ellipse lying wholly inside a kept one, with edges weaker than this
// share of the outer one's and less than least_inner_score of its
// perimeter supported, is the relief or texture of that object (the device
// struck on a coin, a speck in a cell), not an ellipse of its own. An
// ellipse painted inside another has a whole edge of its own, however
// faint.
inline constexpr double most_relief_strength = 0.5;
inline constexpr double least_inner_score = 0.85;
// A blurred ring (a fit verified on a coarser level) whose centre lies
// within this share of the semi-minor axis of a sharp ellipse inside it is
// that one's halo.
inline constexpr double most_halo_offset = 0.2;
// A row whose perimeter runs for at least most_shared_perimeter within
// shared_distance pixels (of the coarser level of the two fits) of a
// stronger row's is a second fit of that one's edge (fits on different
// pyramid levels do not compete for their edge points): dropped.
inline constexpr double most_shared_perimeter = 0.5;
inline constexpr double shared_distance = 1.5;

// The ellipses kept from the candidates, strongest first; marks the edge
// points they claim in levels.
std::vector<kept> select_ellipses(std::vector<candidate> candidates, fit_levels& levels,
                                  double min_score);

}  // namespace finder
