// The method of find_ellipses as its stages, each in a file of its own with
// its contract and constants:
//   1. thresholds fitted to the image's noise (thresholds.h);
//   2. sub-pixel edge points at full resolution for the fits, and those of
//      coarser levels where noise asks for them (edge_points.h);
//   3. guesses from the arcs of an image pyramid's edges (guesses.h);
//   4. candidates: each guess fitted on its own and verified
//      (candidates.h, verification.h);
//   5. selection: the candidates compete for their edge points; outlines,
//      relief and second fits of one edge are resolved (selection.h);
//   6. ellipses verified on a coarser level for their blurred edge refined
//      at full resolution (refine.h);
//   7. the rows of the table (rows.h);
//   8. rows with a side clipped at black or white moved to the edge of
//      the step they were made of, their score kept (clipped_edges.h).

#include "ellipse_pairs/find_ellipses.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/parallel.h"
#include "common/view_rows.h"
#include "finder/candidates.h"
#include "finder/clipped_edges.h"
#include "finder/edge_points.h"
#include "finder/guesses.h"
#include "finder/pyramid.h"
#include "finder/refine.h"
#include "finder/rows.h"
#include "finder/selection.h"
#include "finder/subpixel_edges.h"
#include "finder/thresholds.h"
#include "finder/verification.h"

namespace ellipse_pairs {

namespace {

// The largest smoothing (pixels) the options may ask for: the kernels'
// radius is three of it.
constexpr double largest_sigma = 50.0;

void check_options(const find_options& o) {
    auto bad = [](const std::string& what) {
        throw std::invalid_argument(what);
    };
    if (!(o.sigma >= 0.0 && o.sigma <= largest_sigma))
        bad("the edge detector's sigma must be a number from 0 to 50");
    if (!(o.low >= 0.0) || !(o.high >= 0.0) || !std::isfinite(o.low) || !std::isfinite(o.high))
        bad("edge thresholds must be numbers not below 0 (0 fits them to the image)");
    if (o.low > 0.0 && o.high > 0.0 && o.low > o.high)
        bad("the lower edge threshold lies above the upper one");
    if (!(o.min_size >= 0.0) || !(o.max_size >= 0.0) || !std::isfinite(o.min_size) ||
        !std::isfinite(o.max_size))
        bad("ellipse sizes must be numbers not below 0");
    if (o.max_size > 0.0 && o.max_size < o.min_size)
        bad("the largest ellipse size lies below the smallest");
    if (!(o.min_score >= 0.0 && o.min_score <= 1.0))
        bad("the score threshold must lie in 0 to 1");
    if (!(o.max_ratio >= 1.0))
        bad("the largest axis ratio must be at least 1");
    if (o.max_results < 0)
        bad("the number of results must not be negative");
    if (o.max_guesses < 0)
        bad("the number of guesses must not be negative");
    if (o.threads < 0 || o.threads > most_threads)
        bad("the number of threads must be from 0 (one a processor) to 1024");
}

// Reports a stage's end, with its line formatted by printf's rules.
template <typename... Args>
void report(const progress_callback& progress, const char* stage, double count, double fraction,
            const char* format, Args... args) {
    if (!progress)
        return;
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    progress({stage, count, fraction, line, std::string_view(stage) == "budget"});
}

}  // namespace

std::vector<found_ellipse> find_ellipses(image_view img, const find_options& o,
                                         const progress_callback& progress) {
    std::vector<found_ellipse> rows;
    for (const finder::evidence_row& r : finder::find_evidence(img, o, progress)) {
        if (r.row.score < o.min_score)
            continue;
        rows.push_back(r.row);
        if (o.max_results > 0 && static_cast<std::int32_t>(rows.size()) >= o.max_results)
            break;
    }
    report(progress, "ellipses", static_cast<double>(rows.size()), 1.0, "%zu ellipses",
           rows.size());
    return rows;
}

}  // namespace ellipse_pairs

namespace finder {

std::vector<evidence_row> find_evidence(ellipse_pairs::image_view given,
                                        const ellipse_pairs::find_options& options,
                                        const ellipse_pairs::progress_callback& progress) {
    using namespace ellipse_pairs;
    ellipse_pairs::check_options(options);
    // The stages read rows without gaps: a view with a stride is copied.
    std::vector<std::uint8_t> packed;
    const image_view img = packed_rows(given, packed, "image");
    if (img.rows <= 0 || img.cols <= 0 || img.pixels == nullptr)
        return {};
    // The stages keep every fit whose perimeter is supported for at least
    // least_support; the options' least score applies to the rows'
    // confidence at the end.
    find_options o = options;
    o.min_score = least_support;

    const int threads = common::thread_count(o.threads);
    const edge_thresholds t = choose_thresholds(img, o, threads);
    const subpixel_edges full = detect_subpixel_edges(img, o.sigma, t.low, t.high, threads);
    const std::size_t point_count = full.map.points().size();
    ellipse_pairs::report(progress, "edges", static_cast<double>(point_count), 1.0 / 3.0,
                          "noise %.2f grey levels, %zu edge points at threshold %.2f", t.noise,
                          point_count, t.low);

    const std::vector<image> pyramid =
        build_pyramid(img, smallest_level_side, most_levels, threads);
    pyramid_guesses guessed = guess_from_pyramid(full.tracked, pyramid, t.noise, threads);
    ellipse_pairs::report(progress, "guesses", static_cast<double>(guessed.guesses.size()),
                          2.0 / 3.0, "%zu levels, %zu guesses", pyramid.size(),
                          guessed.guesses.size());
    const std::size_t all_guesses = guessed.guesses.size();
    if (o.max_guesses > 0 && all_guesses > static_cast<std::size_t>(o.max_guesses)) {
        guessed.guesses.resize(static_cast<std::size_t>(o.max_guesses));
        ellipse_pairs::report(
            progress, "budget", static_cast<double>(o.max_guesses), 2.0 / 3.0,
            "warning: only the %d guesses of most evidence of %zu are fitted (the guess "
            "budget); ellipses may be missed",
            o.max_guesses, all_guesses);
    }

    fit_levels levels = start_fit_levels(pyramid, full.map, t.noise, o.sigma, t.gain);
    std::vector<candidate> candidates = fit_candidates(guessed.guesses, levels, o, threads);
    std::vector<kept> kept = select_ellipses(std::move(candidates), levels, o.min_score);
    refine_blurred(kept, levels, o.sigma);
    std::vector<evidence_row> rows = to_rows(kept, levels, o.sigma, guessed.votes, img);
    correct_clipped(rows, img, t.noise);
    return rows;
}

}  // namespace finder
