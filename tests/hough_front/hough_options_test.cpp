/*
 * Checks helpers shared by command-line front ends: the option table for a pair search, the
 * joining of groups of text lines, and the cut to the strongest records. The option test builds a
 * table tied to a search object, parses an argument list with it, then reads the values back from
 * that object.
 */
#include "hough_front/hough_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(pair_option_entries, read_the_search_options_with_their_variants) {
    struct option_case {
        std::vector<const char*> args;
        ellipse_pairs::pair_search want;
    };
    // A value that starts with a minus sign, as in -t -5, is taken as the option's value and not
    // as another option.
    const option_case cases[] = {
        {{}, {-1, 1, 25, 25}},
        {{"-e", "500", "-t", "40"}, {500, 40, 25, 25}},
        {{"-Bw", "64", "-Bh", "48"}, {-1, 1, 64, 48}},
        {{"-B", "30"}, {-1, 1, 30, 25}},   // -B alone sets the width
        {{"-Bx", "31"}, {-1, 1, 31, 25}},  // so does any other third character
        {{"-ee", "-1", "-t", "-5"}, {-1, -5, 25, 25}},
    };
    for (const option_case& c : cases) {
        ellipse_pairs::pair_search p;
        std::vector<const char*> argv = {"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("file");
        // The parser sees only the table, and values reach p through it, so p must outlive the
        // table.
        const auto table = pair_option_entries(p);
        const option_parse parse = parse_options(static_cast<int>(argv.size()), argv.data(), table);
        SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
        EXPECT_EQ(parse.result, option_parse::outcome::files);
        // The files start at the last argument, which shows that every option consumed its value.
        EXPECT_EQ(parse.first_file, static_cast<int>(argv.size()) - 1);
        EXPECT_EQ(p.edge_count, c.want.edge_count);
        EXPECT_EQ(p.threshold, c.want.threshold);
        EXPECT_EQ(p.box_width, c.want.box_width);
        EXPECT_EQ(p.box_height, c.want.box_height);
    }
}

TEST(join_lines, keeps_every_group_in_order) {
    constexpr std::array<const char*, 2> a = {"a1", "a2"};
    constexpr std::array<const char*, 1> b = {"b1"};
    constexpr auto joined = join_lines(a, b, a);
    // The size, 2 + 1 + 2, is known at compile time. Group a is passed twice and must appear
    // twice.
    static_assert(joined.size() == 5);
    const std::vector<std::string> lines(joined.begin(), joined.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"a1", "a2", "b1", "a1", "a2"}));
}

TEST(strongest, takes_at_most_ndisplay_records_and_never_below_none) {
    const std::vector<peak_record> records(4);
    EXPECT_EQ(strongest(records, 2).size(), 2u);
    EXPECT_EQ(strongest(records, 9).size(), 4u);
    EXPECT_EQ(strongest(records, 0).size(), 0u);
    // Converted straight to an unsigned size, -3 would become a huge number, so it has to be held
    // at 0 first.
    EXPECT_EQ(strongest(records, -3).size(), 0u);
}

}  // namespace
