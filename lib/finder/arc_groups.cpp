#include "finder/arc_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/parallel.h"

namespace finder {

namespace {

// Arcs shorter than this (pixels) join none: their ends' directions are
// mostly the staircase of the pixels.
constexpr std::size_t least_grouped_length = 6;
// The direction at an end is taken over tangent_span pixels (or a third
// of a shorter arc), end_trim pixels short of the end (junction_free).
constexpr std::size_t tangent_span = 5;
// An arc turning by less than this between its halves (radians) has no
// sense of turning: a straight edge, which any curve may seem to continue.
constexpr double least_arc_turn = 0.03;
// Across the gap the curve may turn against the arcs' sense by no more
// than this (radians): two ends facing one another almost straight.
constexpr double most_counter_turn = 0.1;

struct arc_end {
    double x = 0, y = 0;    // the end pixel
    double tx = 0, ty = 0;  // the unit direction in which the arc leaves it
    int sense = 0;          // of the turning, the arc walked towards this end
};

// The signed angle from direction a to direction b.
double angle_from(double ax, double ay, double bx, double by) {
    return std::atan2(ax * by - ay * bx, ax * bx + ay * by);
}

int turning_sense(std::span<const pixel_point> p) {
    const pixel_point first = p.front(), middle = p[p.size() / 2], last = p.back();
    const double ax = middle.x - first.x, ay = middle.y - first.y;
    const double bx = last.x - middle.x, by = last.y - middle.y;
    if ((ax == 0 && ay == 0) || (bx == 0 && by == 0))
        return 0;
    const double turn = angle_from(ax, ay, bx, by);
    return turn > least_arc_turn ? 1 : turn < -least_arc_turn ? -1 : 0;
}

// The ends of an arc: 0 its first pixel, 1 its last.
void ends_of(std::span<const pixel_point> p, arc_end out[2]) {
    const std::size_t n = p.size();
    const std::size_t k = std::min(tangent_span, n / 3);
    const std::size_t t = trimmed(n);
    const int sense = turning_sense(p);
    auto leaving = [&](const pixel_point& end, const pixel_point& outer, const pixel_point& inner,
                       arc_end& e, int s) {
        const double dx = outer.x - inner.x, dy = outer.y - inner.y, length = std::hypot(dx, dy);
        e.x = end.x;
        e.y = end.y;
        e.tx = length > 0 ? dx / length : 0.0;
        e.ty = length > 0 ? dy / length : 0.0;
        e.sense = length > 0 ? s : 0;
    };
    leaving(p.front(), p[t], p[t + k], out[0], -sense);
    leaving(p.back(), p[n - 1 - t], p[n - 1 - t - k], out[1], sense);
}

// The cost of joining end a to end b (lower is better), or a negative
// value where they do not continue one another.
double join_cost(const arc_end& a, const arc_end& b) {
    // Walked from a across the gap into b's arc, b's arc turns the other
    // way from its sense walked towards b.
    if (a.sense == 0 || a.sense != -b.sense)
        return -1.0;
    const double dx = b.x - a.x, dy = b.y - a.y, gap = std::hypot(dx, dy);
    if (gap > most_join_gap)
        return -1.0;
    // The direction into b's arc is opposite to the one leaving it at b.
    const double vx = -b.tx, vy = -b.ty;
    double before, after;
    if (gap < 1.5) {
        // Ends that touch: the curve turns there by no more than the
        // halves may differ.
        const double turn = angle_from(a.tx, a.ty, vx, vy);
        if (std::fabs(turn) > most_join_mismatch)
            return -1.0;
        before = after = 0.5 * turn;
    } else {
        before = angle_from(a.tx, a.ty, dx, dy);
        after = angle_from(dx, dy, vx, vy);
    }
    if (std::fabs(before) > most_join_angle || std::fabs(after) > most_join_angle ||
        std::fabs(before - after) > most_join_mismatch)
        return -1.0;
    if ((before + after) * a.sense < -most_counter_turn)
        return -1.0;
    return gap / most_join_gap + std::fabs(before - after);
}

// Cells of a square grid of side most_join_gap, as one key.
std::int64_t cell_key(std::int64_t cx, std::int64_t cy) {
    return cy * (std::int64_t{1} << 32) + cx;
}
std::int64_t cell_of(double v) { return static_cast<std::int64_t>(std::floor(v / most_join_gap)); }

// Cells a thread takes at a time in the search for partners.
constexpr std::size_t cells_a_block = 256;

}  // namespace

std::size_t trimmed(std::size_t length) { return std::min(end_trim, length / 4); }

std::span<const pixel_point> junction_free(std::span<const pixel_point> arc) {
    const std::size_t t = trimmed(arc.size());
    return arc.subspan(t, arc.size() - 2 * t);
}

std::vector<std::vector<std::size_t>> group_arcs(std::span<const std::span<const pixel_point>> arcs,
                                                 std::span<const std::size_t> chain_of,
                                                 int threads) {
    const std::size_t n = arcs.size();
    std::vector<arc_end> ends(2 * n);
    std::vector<std::pair<std::int64_t, std::size_t>> cells;  // (cell, end), sorted
    for (std::size_t i = 0; i < n; ++i) {
        if (arcs[i].size() < least_grouped_length)
            continue;
        ends_of(arcs[i], &ends[2 * i]);
        for (std::size_t s = 0; s < 2; ++s)
            if (ends[2 * i + s].sense != 0)
                cells.push_back(
                    {cell_key(cell_of(ends[2 * i + s].x), cell_of(ends[2 * i + s].y)), 2 * i + s});
    }
    std::sort(cells.begin(), cells.end());
    // Each end's best partner: the least cost, the first end on a tie (so
    // the same whatever order the candidates are tried in). The ends of one
    // cell share their neighbourhood: three runs of the sorted cells, one
    // a row of three neighbouring cells, found once for them all. The
    // cells go to the threads in blocks.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> best(2 * n, none);
    std::vector<std::size_t> cell_starts;  // where each distinct cell begins in cells
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (i == 0 || cells[i].first != cells[i - 1].first)
            cell_starts.push_back(i);
    cell_starts.push_back(cells.size());
    auto key_below = [&](std::int64_t k) {
        return static_cast<std::size_t>(
            std::lower_bound(cells.begin(), cells.end(), std::pair{k, std::size_t{0}}) -
            cells.begin());
    };
    common::parallel_for(threads, cell_starts.size() - 1, cells_a_block, [&](std::size_t c) {
        const std::size_t first = cell_starts[c], last = cell_starts[c + 1];
        const arc_end& here = ends[cells[first].second];
        const std::int64_t cx = cell_of(here.x), cy = cell_of(here.y);
        std::size_t from[3], to[3];
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            from[dy + 1] = key_below(cell_key(cx - 1, cy + dy));
            to[dy + 1] = key_below(cell_key(cx + 2, cy + dy));
        }
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t e = cells[i].second;
            const arc_end& a = ends[e];
            double least = 0;
            for (int r = 0; r < 3; ++r)
                for (std::size_t j = from[r]; j < to[r]; ++j) {
                    const std::size_t f = cells[j].second;
                    if (chain_of[f / 2] == chain_of[e / 2])
                        continue;
                    const double cost = join_cost(a, ends[f]);
                    if (cost < 0)
                        continue;
                    if (best[e] == none || cost < least || (cost == least && f < best[e])) {
                        best[e] = f;
                        least = cost;
                    }
                }
        }
    });
    // Joined where each end is the other's best.
    std::vector<std::size_t> joined(2 * n, none);
    for (std::size_t e = 0; e < 2 * n; ++e)
        if (best[e] != none && best[best[e]] == e)
            joined[e] = best[e];
    // Walk the joined arcs: paths from an end joined to nothing, then the
    // closed rings left.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<char> visited(n, 0);
    auto walk = [&](std::size_t arc, std::size_t entry) {
        std::vector<std::size_t> path;
        while (!visited[arc]) {
            visited[arc] = 1;
            path.push_back(arc);
            const std::size_t exit = 2 * arc + (1 - entry % 2);
            const std::size_t next = joined[exit];
            if (next == none)
                break;
            arc = next / 2;
            entry = next;
        }
        auto keep = [&](std::vector<std::size_t> group) {
            std::size_t total = 0, longest = 0;
            for (std::size_t a : group) {
                total += arcs[a].size();
                longest = std::max(longest, arcs[a].size());
            }
            if (static_cast<double>(total) >= least_group_gain * static_cast<double>(longest))
                groups.push_back(std::move(group));
        };
        if (path.size() < 2)
            return;
        if (path.size() <= most_grouped_arcs) {
            keep(std::move(path));
            return;
        }
        const std::size_t step = most_grouped_arcs / 2;
        for (std::size_t from = 0;; from += step) {
            const std::size_t start = std::min(from, path.size() - most_grouped_arcs);
            keep(std::vector<std::size_t>(
                path.begin() + static_cast<std::ptrdiff_t>(start),
                path.begin() + static_cast<std::ptrdiff_t>(start + most_grouped_arcs)));
            if (start + most_grouped_arcs >= path.size())
                break;
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (visited[i])
            continue;
        const bool first_free = joined[2 * i] == none, last_free = joined[2 * i + 1] == none;
        if (first_free != last_free)
            walk(i, first_free ? 2 * i : 2 * i + 1);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!visited[i] && joined[2 * i] != none && joined[2 * i + 1] != none)
            walk(i, 2 * i);
    return groups;
}

double rms_distance(std::span<const pixel_point> pixels, const ellipse& e) {
    if (pixels.empty())
        return 0.0;
    const conic k = to_conic(e);
    double sum = 0;
    for (const pixel_point& p : pixels) {
        const double d = sampson_distance(k, p.x, p.y);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(pixels.size()));
}

}  // namespace finder
