#pragma once
// Which edge points vote: the strength threshold, fixed or chosen by rank
// among the magnitudes.

#include <cstdint>
#include <optional>
#include <span>

struct edge_threshold {
    std::int32_t nedges = 0;        // with the default (-1 -> 1% of the pixels) filled in
    std::int32_t threshold = 1;     // a pixel is an edge point when its strength byte >= this
    bool ranked = false;            // the threshold came from the ranking (nedges != 0)
    std::int32_t max_strength = 0;  // largest and smallest magnitude, when ranked
    std::int32_t min_strength = 0;
};

// The edge count an unset -e (-1) stands for: picsize * 0.01 in double,
// truncated toward zero.
std::int32_t default_edge_count(std::int32_t picsize);

// Chooses the threshold over the first picsize magnitudes. nedges -1 takes
// default_edge_count; nedges 0 takes fixed_threshold as it is. Otherwise
// the threshold is the (nedges + 1)-th largest magnitude; a ranked threshold
// of 0 would make every blank pixel an edge point, so it is raised to 1.
// Empty when nedges lies outside 1 to picsize - 1 (other than -1 and 0),
// where no rank exists.
std::optional<edge_threshold> choose_edge_threshold(std::span<const std::uint8_t> magnitude,
                                                    std::int32_t picsize, std::int32_t nedges,
                                                    std::int32_t fixed_threshold);

// The value at ascending rank `rank` (1 = smallest) of the bytes, counting
// equal values one by one; rank must lie in 1 to values.size().
std::int32_t ranked_value(std::span<const std::uint8_t> values, std::int64_t rank);
