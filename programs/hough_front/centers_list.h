#pragma once
// The centres list: a count, then that many centres, each two reals x and y
// in frame coordinates (x = column / cols, y = row / rows), as the centre
// finder writes them ("%d\n", then "%f  %f\n" per centre). Any white space,
// line ends included, separates the numbers.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "votes/area_orient_votes.h"

using area_orient_votes::center_point;

// The given ellipse centres in file order; num_centers == centers.size().
struct center_collection {
    std::vector<center_point> centers;
    std::int32_t num_centers = 0;
};

enum class centers_status {
    ok,
    no_count,         // the file ends before the count
    bad_count,        // the first word is not a decimal integer in the 32-bit range
    negative_count,   // the count is below 0
    bad_number,       // a coordinate is not a finite decimal number
    too_few_centers,  // the file ends before the count's last centre is complete
    read_error,       // the stream reported an error
};

struct centers_parse {
    centers_status status = centers_status::ok;
    std::string reason;  // what went wrong, for the error line; empty when ok
};

// Reads the count and then the centres from stream into out. Every number is
// one white-space separated word that must convert whole (strtol for the
// count, strtof for a coordinate); a coordinate must be finite. The vector
// grows as centres are read, so a count larger than the file can back costs
// no memory. Words after the last promised centre are not read.
centers_parse parse_centers(std::FILE* stream, center_collection& out);

// Opens and parses the centres list at path, ending through error with
// "bad centers list <path>: <reason>" (or "can't open <path>: ...", or
// "can't allocate the centers of <path>" when memory cannot hold them).
center_collection read_centers_or_die(const std::string& path);

// Prints "num_centers:%d\n" and one "x:%f  y:%f\n" per centre to out.
void print_centers(const center_collection& c, std::FILE* out);

// Writes the list at path: the count as "%d\n", then "%f  %f\n" with x and y
// of each centre, and closes the file, ending through error when it cannot
// be created or written (a half-written file is removed).
void write_centers_list(const std::string& path, std::span<const center_point> centers);
