/*
 * Turns kept ellipses into table rows in the order given. Each row's centre votes are looked up
 * first, because the evidence takes them in and the score is then computed from that evidence.
 */
#include "finder/rows.h"

#include <cmath>
#include <numbers>

namespace finder {

namespace {

// The centre votes of an ellipse: the count at its centre, within a cell,
// at the finest voting level whose search box spans it (or the coarsest).
std::int32_t center_votes_of(const ellipse& e, std::span<const level_votes> votes) {
    const level_votes* chosen = nullptr;
    for (const level_votes& v : votes) {
        // A semi-major axis of 100 spans 50 pixels on level 2 and 100 on level 1: with boxes of
        // 96, level 2 is chosen.
        const double across = 2.0 * e.a / static_cast<double>(1 << v.level);
        if (across <= v.box && (chosen == nullptr || v.level < chosen->level))
            chosen = &v;
    }
    // An ellipse too large for every box takes the coarsest level that voted; when no level voted
    // the count is 0.
    if (chosen == nullptr)
        for (const level_votes& v : votes)
            if (chosen == nullptr || v.level > chosen->level)
                chosen = &v;
    if (chosen == nullptr)
        return 0;
    return chosen->votes_near(from_level0(e.cx, chosen->level), from_level0(e.cy, chosen->level),
                              1);
}

}  // namespace

std::vector<evidence_row> to_rows(std::span<const kept> results, fit_levels& levels, double sigma,
                                  std::span<const level_votes> votes,
                                  ellipse_pairs::image_view image) {
    std::vector<evidence_row> out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const kept& k = results[i];
        const ellipse& e = k.fit.shape;
        evidence_row r;
        ellipse_pairs::found_ellipse& f = r.row;
        f.cx = e.cx;
        f.cy = e.cy;
        f.a = e.a;
        f.b = e.b;
        f.angle_deg = fold_angle(e.theta) * 180.0 / std::numbers::pi;
        // Turns -90 into 90, so that one axis direction has a single value.
        if (f.angle_deg <= -90.0)
            f.angle_deg += 180.0;
        f.area = area(e);
        f.edge_votes = k.fit.support;
        f.center_votes = center_votes_of(e, votes);
        r.evidence = evidence_of(k, levels, sigma, f.center_votes, image);
        f.score = confidence(r.evidence);
        out.push_back(r);
    }
    return out;
}

}  // namespace finder
