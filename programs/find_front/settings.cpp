/*
 * Applies the table options and refuses settings that contradict one another. The checks run in a
 * fixed order and the first that fails supplies the message, so a single line comes back even when
 * several disagree. The names in given tell a typed option from a default, which the values alone
 * cannot show.
 */
#include "find_front/settings.h"

#include <algorithm>
#include <cstdio>

namespace finder {

namespace {

// A setting's value as people write it: 8, 2.5, 1e+06.
std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

bool has(const std::vector<std::string>& given, const char* name) {
    return std::find(given.begin(), given.end(), name) != given.end();
}

}  // namespace

// Any name but json and csv turns the header off, so only the three table options may be passed
// here.
std::string apply_table_option(command_line& c, const std::string& name) {
    if (name == "json")
        c.format = table_format::json;
    else if (name == "csv")
        c.format = table_format::csv;
    else
        c.header = false;
    return "";
}

std::string check_settings(const command_line& c, const std::vector<std::string>& given) {
    if (has(given, "csv") && has(given, "json"))
        return "--csv and --json ask for two table formats: give one";
    if (has(given, "no-header") && has(given, "json"))
        return "--no-header leaves out the header of the TSV or CSV table; JSON has none";
    if (std::count(c.images.begin(), c.images.end(), "-") > 1)
        return "standard input (-) is named more than once";
    const ellipse_pairs::find_options defaults;
    // A max_size of zero or less skips this check, and equal sizes pass.
    if (c.find.max_size > 0.0 && c.find.max_size < c.find.min_size) {
        const std::string smallest =
            has(given, "min-size") ? "--min-size " + shown(c.find.min_size)
                                   : "the smallest size, " + shown(defaults.min_size) +
                                         " by default (--min-size)";
        return "--max-size " + shown(c.find.max_size) + " lies below " + smallest;
    }
    return "";
}

}  // namespace finder
