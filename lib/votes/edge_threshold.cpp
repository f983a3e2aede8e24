/*
 * Picks a strength threshold by counting bytes instead of sorting them. A histogram is built in
 * one pass, then walked upward until the running count reaches the wanted rank. The threshold and
 * both extremes come from the same histogram.
 */
#include "votes/edge_threshold.h"

#include <array>

namespace {

// Magnitudes are bytes, so counting them ranks them exactly in one pass.
using byte_histogram = std::array<std::int64_t, 256>;

byte_histogram histogram_of(std::span<const std::uint8_t> values) {
    byte_histogram h{};
    for (std::uint8_t v : values)
        ++h[v];
    return h;
}

std::int32_t value_at_rank(const byte_histogram& h, std::int64_t rank) {
    std::int64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += h[static_cast<std::size_t>(v)];
        // Empty bins cannot end the walk, as rank is at least 1: for bytes 0, 5, 5, ranks 2 and 3
        // both give 5.
        if (seen >= rank)
            return v;
    }
    return 255;
}

}  // namespace

std::int32_t default_edge_count(std::int32_t picsize) {
    return static_cast<std::int32_t>(static_cast<double>(picsize) * 0.01);
}

std::int32_t ranked_value(std::span<const std::uint8_t> values, std::int64_t rank) {
    return value_at_rank(histogram_of(values), rank);
}

std::optional<edge_threshold> choose_edge_threshold(std::span<const std::uint8_t> magnitude,
                                                    std::int32_t picsize, std::int32_t nedges,
                                                    std::int32_t fixed_threshold) {
    edge_threshold t;
    // Under 100 pixels the default truncates to 0, so fixed_threshold is used.
    t.nedges = nedges == -1 ? default_edge_count(picsize) : nedges;
    if (t.nedges < -1 || (t.nedges > 0 && t.nedges > picsize - 1))
        return std::nullopt;
    t.threshold = fixed_threshold;
    if (t.nedges != 0) {
        const byte_histogram h = histogram_of(magnitude.first(static_cast<std::size_t>(picsize)));
        t.ranked = true;
        // With ten magnitudes 1 to 10 and nedges 3, rank 7 gives 7, which four pixels reach; ties
        // can admit more.
        t.threshold = value_at_rank(h, static_cast<std::int64_t>(picsize) - t.nedges);
        t.max_strength = value_at_rank(h, picsize);
        t.min_strength = value_at_rank(h, 1);
        // Fewer non-zero magnitudes than wanted edges: a strength of 0 is no
        // edge, and its angle byte means nothing.
        if (t.threshold == 0)
            t.threshold = 1;
    }
    return t;
}
