#pragma once
// The report lines of the center-area finder: the grid set-up, the largest
// cell and the listing of the strongest local maxima.

#include <cstdio>
#include <span>

#include "common/peaks.h"
#include "hough_center_area/accum3.h"

// The three lines "(y_center0,y_center1,ny_center,dy_center) = (...)", the
// same for x_center and "(area0,area1,narea,darea) = (...)", numbers as "%g".
// Each step divides the range by n - 1 in single precision (n = 1 prints
// inf or nan).
void print_grid_lines(const center_area_grid& g, std::FILE* err);

// "max score: X-COORD: ", "max score: Y_COORD: " and "max score: AREA_COORD: "
// with max_cell_value of the largest cell's y_center, x_center and area
// indices (the X-COORD line shows y_center). With no vote at all the indices
// are 0.
void print_max_score(const center_area_grid& g, const max_cell& best, std::FILE* err);

// "top twenty", then "%f(%d)  %f(%d)  %f(%d)  %d" for each of the first twenty
// records: cell_value and index of y_center, x_center and area, then the count.
void print_listing(const center_area_grid& g, std::span<const peak_record> records, std::FILE* out);
