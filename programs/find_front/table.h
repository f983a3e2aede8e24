#pragma once
// The table find_ellipses prints: TSV (the default), CSV or JSON, one row
// per ellipse, and with several images a first column `image` (a key
// "image" in JSON) naming each row's image as it was given. Numbers have
// fixed decimals: 4 for positions and axes, 3 for the angle and the score,
// 2 for the area, and -0 is written 0.

#include <cstddef>
#include <span>
#include <string>

#include "ellipse_pairs/find_ellipses.h"
#include "find_front/command_line.h"

namespace finder {

struct table_layout {
    table_format format = table_format::tsv;
    bool header = true;        // the TSV or CSV header line
    bool image_column = false;  // several images: each row names its image
};

// The text that opens the table: the header line, or JSON's "[".
std::string table_start(const table_layout& layout);

// The rows of one image; rows_before counts the rows written before them,
// which JSON separates from these by a comma.
std::string table_rows(const table_layout& layout, const std::string& image,
                       std::span<const ellipse_pairs::found_ellipse> rows,
                       std::size_t rows_before);

// The text that closes a table of `rows` rows: JSON's "]".
std::string table_end(const table_layout& layout, std::size_t rows);

}  // namespace finder
