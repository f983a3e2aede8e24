#pragma once
// The common front end of the Hough programs: loading the gradient-angle and
// gradient-magnitude images, and choosing the edge-strength threshold.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "common/report.h"

struct gradient_pair {
    header angle_header;
    header mag_header;
    std::vector<std::uint8_t> angle;      // angle bytes, picsize of them
    std::vector<std::uint8_t> magnitude;  // strength bytes 0..255, picsize of them
    std::int32_t picsize = 0;             // cols * rows of the angle header
};

// Reads the angle file, prints "ang: rows:%d  cols:%d", writes its copy
// "angle.pgm" in the current folder, then reads the magnitude file, prints
// "mag: rows:%d  cols:%d", checks that its size matches and writes "mag.pgm"
// under the angle header. Every fault ends through error: a file that cannot
// be opened or created, a bad or negative or overflowing header, a raster
// shorter than its header, "angle and mag file sizes don't match".
gradient_pair load_gradient_pair(const std::string& angle_path, const std::string& mag_path,
                                 const report& rep);

// The image that a Hough program marks: reads its header, prints
// "image: rows:%d  cols:%d" on out, and reads the whole raster. Every fault
// ends through error, a short raster included.
std::vector<std::uint8_t> read_input_image(const std::string& path, header& h, const report& rep);

struct edge_threshold {
    std::int32_t nedges;     // with the default (-1 -> 1% of the pixels) filled in
    std::int32_t threshold;  // a pixel is an edge point when its strength byte >= this
};

// Chooses the edge threshold. nedges -1 means "not given" and becomes
// picsize * 0.01 (double, truncated). nedges 0 takes fixed_threshold as it
// is. Otherwise the threshold is the (nedges + 1)-th largest magnitude, with
// the lines "Max coherency: " and "Min coherency: " on err; a ranked threshold
// of 0 would make every blank pixel an edge point, so it is raised to 1. With
// print_nedges the line "nedges = ..." goes to out first. Always ends with
// "Edge threshold used: <t> number of edges: <n>" on err. An edge count
// outside 1 to picsize - 1 (other than -1 and 0) ends through error.
edge_threshold select_edge_threshold(std::span<const std::uint8_t> magnitude, std::int32_t picsize,
                                     std::int32_t nedges, std::int32_t fixed_threshold,
                                     bool print_nedges, const report& rep);

// The value at ascending rank `rank` (1 = smallest) of the bytes, counting
// equal values one by one; rank must lie in 1 to values.size().
std::int32_t ranked_value(std::span<const std::uint8_t> values, std::int64_t rank);
