#pragma once
// Edge chains and arcs: the pixels of a tracked edge image linked into
// chains of 8-connected neighbours, each chain cut where it turns sharply
// or changes the sense of its turning. The pieces between cuts are arcs of
// one curve, from which an ellipse can be guessed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace finder {

struct pixel_point {
    std::int32_t x, y;
};

// Chains of pixels one after another in one array: chain i is pixels
// [starts[i], starts[i + 1]). A textured image has a hundred thousand
// chains, and one array for them all spares as many allocations (which,
// made on several threads at once, wait on one another).
struct chain_list {
    std::vector<pixel_point> pixels;
    std::vector<std::size_t> starts = {0};

    std::size_t size() const { return starts.size() - 1; }
    bool empty() const { return size() == 0; }
    std::span<const pixel_point> operator[](std::size_t i) const {
        return std::span(pixels).subspan(starts[i], starts[i + 1] - starts[i]);
    }
};

// The chains of the non-zero pixels of edges (rows x cols). A chain starts
// at an end (a pixel with one neighbour) where there is one, runs through
// unvisited neighbours preferring the one straight ahead, and stops where
// none is left; closed curves become chains that start anywhere.
chain_list link_chains(std::span<const std::uint8_t> edges, std::int32_t rows, std::int32_t cols);

// The arcs of a chain: pieces of at least min_length pixels between the
// places where the direction, taken over `span` pixels on either side,
// turns by more than corner_angle (radians), or where the turning changes
// sense for longer than a few pixels. Returns [begin, end) index ranges.
struct index_range {
    std::size_t begin, end;
};
std::vector<index_range> split_arcs(std::span<const pixel_point> chain, std::size_t min_length,
                                    double corner_angle);
// The same, appended to arcs.
void split_arcs(std::span<const pixel_point> chain, std::size_t min_length, double corner_angle,
                std::vector<index_range>& arcs);

}  // namespace finder
