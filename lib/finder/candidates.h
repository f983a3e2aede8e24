#pragma once
// Stage 4 of find_ellipses: the candidates. Each guess, most evidence
// first, is fitted on its own with each polarity of edge point (outward,
// inward, and both together where neither alone fits well) to the edge
// points of level 0, or in strong noise of the next levels; a fit that
// passes the tests of verification.h and the options' sizes is a
// candidate. Guesses like a candidate of the same polarity are not fitted
// with it again (the same arc seen at two levels, two arcs of one curve);
// a guess like one whose fits failed still is, for its polarities and
// levels may differ (the inner and outer edges of a rind).

#include <optional>
#include <span>
#include <vector>

#include "ellipse_pairs/find_ellipses.h"
#include "finder/edge_points.h"
#include "finder/stages.h"
#include "finder/verification.h"

namespace finder {

// Fits in strong noise (at least least_fallback_noise grey levels) may fall
// back on the edge points of pyramid levels up to most_fit_level (of a
// guess's own level or finer). In images of little noise the edges of
// texture pass the tests at a coarser level more easily than an ellipse
// that failed at full resolution.
inline constexpr int most_fit_level = 2;
inline constexpr double least_fallback_noise = 5.0;
// Edge points of a polarity must make up at least this share of those near
// a guess for that polarity to be fitted (level 0's points; a guess from a
// coarse level where noise hides them at level 0 still gets both).
inline constexpr double least_polarity_share = 0.15;
// Both polarities together are fitted where neither alone gives a fit of
// at least this score (one polarity fits such an ellipse along part of its
// perimeter only).
inline constexpr double least_one_sided_score = 0.7;
// ... and where the two senses keep to stretches of their own along the
// guess (polarity_share::sector_purity at least this): an ellipse whose
// edge changes sense does so where the ground or a neighbour behind it
// changes, a few times round, while about texture and clutter the senses
// mix all round, and there a fit of both was hardly ever a candidate (on
// the photographs one in a thousand). Measured: with 0.8 the same rows on
// the photographs and the generated sets as without, a tenth less time on
// the photographs; with 0.9 one ellipse of the crowded scenes lost.
inline constexpr double least_sector_purity = 0.8;

// A guess is not fitted where the clutter about it (polarity_share::
// clutter_density, in the band its fit starts in) is half as dense again
// as the most a fit is kept with (most_clutter per pixel of perimeter,
// within clutter_distance either side): a fit moves a few pixels at most,
// and amid texture that dense it is refused for its clutter. Measured: the
// same rows on the photographs and the generated sets as without the test,
// a fifth less time on the photographs; at 1.07 times, two ellipses of the
// generated sets lost.
inline constexpr double most_guess_clutter_density = 1.5 * most_clutter / (2.0 * clutter_distance);

// A guess's fit takes this many steps first (by the fifth, the band of a
// guess from up to two levels coarser has narrowed to its final width)
// and the rest only where its support may then pass the tests
// (may_be_acceptable): most guesses lie on texture and clutter, whose fits
// drift on through every step (on the photographs three fits in five still
// moved by over 0.1 pixel at the last step, and one in two hundred became
// a candidate). A fit that goes on takes the same steps as though it had
// not stopped. Measured on the photographs: the same rows found and
// refused with 5 as with all 8 steps, a tenth less time; with 4, a sixth
// less and one false row more.
inline constexpr int first_fit_steps = 5;
// After tip_check_steps of them, a fit longer than elongated_ratio times
// its width stops where neither end has edge points near its curve: the
// ends of such a fit must be supported to pass (verification.h), and one
// with bare ends after two steps is a stroke or a stripe of texture. An
// end's zone is the points within b (and the support distance) of it, a
// little more than the arc of length b either side that the test reads,
// and bare means fewer points there than most_bare_tip_points times b
// (a quarter of that arc). Measured on the photographs: after two steps
// three fits in five are that long, and this stops one in seven of them;
// the same tables on the photographs and the generated sets, 6% less
// time on the photographs.
inline constexpr int tip_check_steps = 2;
inline constexpr double most_bare_tip_points = 0.5;

// Whether the points near (a fit's last band) leave both ends of the
// elongated ellipse e bare: within support_distance of its curve and of
// an end, fewer than most_bare_tip_points times b of them at each end.
// False for an ellipse under elongated_ratio.
bool bare_tips(std::span<const near_point> near, const ellipse& e, double support_distance);
// The band of a fit's last steps is fit_settings::final_tolerance, but for
// a small guess final_band_per_semi_minor of its semi-minor axis (in the
// pixels of the level fitted), not under least_final_band: an ellipse a
// few pixels wide on the level fitted (a thin one in strong noise, fitted
// on a coarser level) has other edges a pixel or two off, which a band of
// a pixel and a half takes in and bends the fit to. Measured on the
// generated scenes: 97.5 and 97.0 % found on seeds 1 and 3 (were 97.3 and
// 96.8), and one false row fewer on the photographs; 0.25 and 0.4 of b
// did no better.
inline constexpr double final_band_per_semi_minor = 0.3;
inline constexpr double least_final_band = 1.0;

// An edge wider than this (pixels, the median width of the edge points
// near a guess, the smoothing's included) is blurred at full resolution:
// there a real outline's support breaks up into short runs that stray by
// the blur, and an ellipse that fails there is fitted again on the first
// pyramid level where its edge is expected to be this sharp. A sharp edge
// smoothed by a sigma of 1 measures 1.0 to 1.3.
inline constexpr double most_sharp_width = 1.15;
// An edge at least this wide is blurred beyond doubt and always fitted
// again on its sharp level; a narrower one only where its full-resolution
// fit found the edge along most of the guess (textures, whose edges are a
// little blurred too, seldom do).
inline constexpr double clearly_blurred_width = 1.5;

// A guess whose semi-minor axis is at least twice this (pixels of level 0)
// and fails at full resolution is fitted again on the coarsest level where
// it is still this large, as a blurred one is on its sharp level.
inline constexpr double large_semi_minor = 24.0;

// The width expected at a level of an edge measuring width at full
// resolution under a smoothing of sigma: each level halves the blur, and
// its edge points are smoothed by the same sigma again.
double edge_width_at(double width, double sigma, int level);

// The first level, from 0 up to last_level, at which an edge measuring
// width at full resolution under a smoothing of sigma is expected to be
// no wider than most_sharp_width (each level halves the blur, and its edge
// points are smoothed by the same sigma again).
int sharp_level(double width, double sigma, int last_level);

// A fit of level 0 measured again where its edge is sharp: the fit of its
// shape with its polarity on the level where an edge of the given width at
// full resolution is sharp, when that is a coarser level and the fit there
// is of the same ellipse (shape in that level's pixels); otherwise empty.
// Also empty for an ellipse of a semi-minor axis of least_crowded_semi_minor
// pixels or more whose fit there is cluttered by more than
// most_sharp_clutter_gain beyond its fit at full resolution: on the coarse
// level it meets the edges of its neighbours (a tray of touching coins),
// which full resolution tells apart. A smaller one keeps the coarse
// level's measure: at full resolution too few pixels lie about it for its
// clutter to tell a speck beside letters or texture from an ellipse.
inline constexpr double most_sharp_clutter_gain = 0.25;
inline constexpr double least_crowded_semi_minor = 16.0;
struct sharp_fit {
    fitted_ellipse fit;
    int level;
    double noise;  // of the level
};
std::optional<sharp_fit> fit_where_sharp(fit_levels& levels, const fitted_ellipse& level0_fit,
                                         int polarity, double width, double sigma);

// The candidates of the guesses, in the order they were fitted. With
// several threads the fits of the next guesses are tried ahead, as though
// none of them were like a candidate, and the guesses then taken in order,
// so that the candidates are the same for any number of threads.
std::vector<candidate> fit_candidates(std::span<const guess> guesses, fit_levels& levels,
                                      const ellipse_pairs::find_options& options, int threads);

}  // namespace finder
