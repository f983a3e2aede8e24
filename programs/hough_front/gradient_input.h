#pragma once
// The inputs of the Hough programs: the gradient-angle and gradient-magnitude
// images, the edge-strength threshold chosen on them, and the image that a
// program marks.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "common/report.h"
#include "votes/edge_threshold.h"

struct gradient_pair {
    header angle_header;
    header mag_header;
    std::vector<std::uint8_t> angle;      // angle bytes, picsize of them
    std::vector<std::uint8_t> magnitude;  // strength bytes 0..255, picsize of them
    std::int32_t picsize = 0;             // cols * rows of the angle header
};

// Reads the angle file and prints "ang: rows:%d  cols:%d", reads the
// magnitude file, prints "mag: rows:%d  cols:%d" and checks that its size
// matches, then writes their copies "angle.pgm" and "mag.pgm" (under the
// angle header) in the current folder; either copy's name may be given as
// either file. Every fault ends through error: a file that cannot
// be opened or created, a bad or negative or overflowing header, a raster
// that memory cannot hold or that is shorter than its header, "angle and mag
// file sizes don't match".
gradient_pair load_gradient_pair(const std::string& angle_path, const std::string& mag_path,
                                 const report& rep);

// The image that a Hough program marks: reads its header, prints
// "image: rows:%d  cols:%d" on out, and reads the whole raster. Every fault
// ends through error, a raster that memory cannot hold and a short one
// included.
std::vector<std::uint8_t> read_input_image(const std::string& path, header& h, const report& rep);

// choose_edge_threshold with the programs' report lines: with print_nedges
// "nedges = <n>    picsize=  <p>" on out first; for a ranked threshold
// "Max coherency: " and "Min coherency: " on err; always "Edge threshold
// used: <t> number of edges: <n>" on err last. An edge count outside 1 to
// picsize - 1 (other than -1 and 0) ends through error.
edge_threshold select_edge_threshold(std::span<const std::uint8_t> magnitude, std::int32_t picsize,
                                     std::int32_t nedges, std::int32_t fixed_threshold,
                                     bool print_nedges, const report& rep);
