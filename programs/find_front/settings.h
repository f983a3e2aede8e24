#pragma once
// The settings of find_ellipses' command line checked as a whole, once
// every option has been read: what no single option's value shows.

#include <string>
#include <vector>

#include "find_front/command_line.h"

namespace finder {

// Applies --json, --csv or --no-header (by its long name); returns "".
std::string apply_table_option(command_line& c, const std::string& name);

// "" when the settings agree, else one line saying which disagree and
// why, naming any default that takes part: --csv with --json, --no-header
// with --json, standard input named twice, a largest size below the
// smallest ("--max-size 5 lies below the smallest size, 8 by default
// (--min-size)"). given holds the long names of the options given.
std::string check_settings(const command_line& c, const std::vector<std::string>& given);

}  // namespace finder
