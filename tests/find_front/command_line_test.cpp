/*
 * Checks that an argument list turns into either a full set of options or one line of refusal. The
 * tests pass literals through parse and look at the result's two sides: line, an optional that
 * holds the options when the list is accepted, and error, the text that explains a refusal. No
 * image file is created, so the names count only as text. Accepted lists come first, then a table
 * of refusals with their exact wording.
 */
#include "find_front/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Taking the vector by value lets a test write the arguments as a braced list. The list starts at
// the first real argument, with no program name in front. The vector is gone once this returns,
// but the string literals it pointed to live on.
finder::command_line_parse parse(std::vector<const char*> args) {
    return finder::parse_command_line(args);
}

TEST(parse_command_line, reads_short_long_and_attached_values) {
    const auto p = parse({"-s", "1.5", "--low=2", "--high", "9", "--min-size", "12",
                          "--max-size=400", "-n3", "--min-score", "0.7", "--max-ratio", "5", "-o",
                          "out.png", "--json", "-q", "image.pgm"});
    // Stops the test here on a refusal, since dereferencing an empty optional below would be
    // undefined; the parser's own message is printed as the reason.
    ASSERT_TRUE(p.line.has_value()) << p.error;
    const finder::command_line& c = *p.line;
    EXPECT_EQ(c.find.sigma, 1.5);
    EXPECT_EQ(c.find.low, 2.0);
    EXPECT_EQ(c.find.high, 9.0);
    EXPECT_EQ(c.find.min_size, 12.0);
    EXPECT_EQ(c.find.max_size, 400.0);
    EXPECT_EQ(c.find.max_results, 3);
    EXPECT_EQ(c.find.min_score, 0.7);
    EXPECT_EQ(c.find.max_ratio, 5.0);
    EXPECT_EQ(c.overlay, "out.png");
    EXPECT_EQ(c.format, finder::table_format::json);
    EXPECT_TRUE(c.quiet);
    EXPECT_EQ(c.images, std::vector<std::string>{"image.pgm"});
}

TEST(parse_command_line, reads_numbers_as_decimals_are_written_and_the_last_of_a_repeated_option) {
    const struct {
        const char* text;
        double sigma;
    } decimals[] = {{"2", 2.0},  {"2.5", 2.5},    {".5", 0.5},   {"5.", 5.0},
                    {"+1", 1.0}, {"1e-3", 0.001}, {"1E1", 10.0}, {"-0", 0.0}};
    for (const auto& d : decimals) {
        const auto p = parse({"-s", d.text, "a.pgm"});
        ASSERT_TRUE(p.line.has_value()) << d.text << ": " << p.error;
        // An exact comparison: the text must give the same double as the literal in the table. For
        // "-0" either zero passes, because -0.0 == 0.0.
        EXPECT_EQ(p.line->find.sigma, d.sigma) << d.text;
    }
    // Options after the image, and a repeated option's last value.
    const auto p = parse({"a.pgm", "-s", "3", "--sigma=4", "-n", "2", "-n7"});
    ASSERT_TRUE(p.line.has_value()) << p.error;
    // Short and long spellings set the same value, so --sigma=4 replaces the 3 from -s, and the
    // attached -n7 replaces the separate -n 2.
    EXPECT_EQ(p.line->find.sigma, 4.0);
    EXPECT_EQ(p.line->find.max_results, 7);
    EXPECT_EQ(p.line->images, std::vector<std::string>{"a.pgm"});
}

TEST(parse_command_line, takes_dash_as_standard_input_and_anything_after_double_dash_as_the_image) {
    EXPECT_EQ(parse({"-"}).line->images, std::vector<std::string>{"-"});
    EXPECT_EQ(parse({"--", "-odd-name.png"}).line->images, std::vector<std::string>{"-odd-name.png"});
    // --help and --version are accepted without an image, unlike a lone -q, which is refused below
    // for naming none.
    EXPECT_TRUE(parse({"--help"}).line->help);
    EXPECT_TRUE(parse({"--version"}).line->version);
}

TEST(parse_command_line, takes_several_images_in_order_and_the_table_options) {
    // Options between the images leave their order alone. A bare "-" counts as an image even
    // before "--", while "-c.webp" starts like an option and so comes after it.
    const auto p = parse({"a.pgm", "--csv", "b.tif", "--no-header", "-", "--", "-c.webp"});
    ASSERT_TRUE(p.line.has_value()) << p.error;
    EXPECT_EQ(p.line->images, (std::vector<std::string>{"a.pgm", "b.tif", "-", "-c.webp"}));
    EXPECT_EQ(p.line->format, finder::table_format::csv);
    EXPECT_FALSE(p.line->header);
    // With no table option given, the defaults are TSV and a header.
    const auto tsv = parse({"x.png"});
    EXPECT_EQ(tsv.line->format, finder::table_format::tsv);
    EXPECT_TRUE(tsv.line->header);
    // A largest size at or above the smallest is fine, and 0 means none.
    EXPECT_TRUE(parse({"--max-size", "8", "a.pgm"}).line.has_value());
    // Taken as a plain limit, 0 would lie below the 20 and be refused. The line before sits on the
    // other edge: 8 equals the default smallest size.
    EXPECT_TRUE(parse({"--min-size", "20", "--max-size", "0", "a.pgm"}).line.has_value());
}

TEST(parse_command_line, refuses_with_one_line_saying_why) {
    struct refusal {
        std::vector<const char*> args;
        const char* error;
    };
    // Where a list has two faults, the row also fixes which one is told: a lone --min-score lacks
    // both its value and an image, and the value is reported. Size matters too: 1e999 does not fit
    // a double and is "out of range", while 1e300 fits and is refused by the limit of 255.
    const refusal cases[] = {
        {{"-s", "1.x", "a.pgm"}, "option -s: '1.x' is not a number"},
        {{"--sigma=", "a.pgm"}, "option --sigma: '' is not a number"},
        {{"--low", "nan", "a.pgm"}, "option --low: 'nan' is not a number"},
        // Nothing but the number: no blanks, no hexadecimal, no infinity.
        {{"-s", " 1", "a.pgm"}, "option -s: ' 1' is not a number"},
        {{"-s", "1 ", "a.pgm"}, "option -s: '1 ' is not a number"},
        {{"-s", "0x1", "a.pgm"}, "option -s: '0x1' is not a number"},
        {{"-s", "1e", "a.pgm"}, "option -s: '1e' is not a number"},
        {{"-s", ".", "a.pgm"}, "option -s: '.' is not a number"},
        {{"--max-ratio", "inf", "a.pgm"}, "option --max-ratio: 'inf' is not a number"},
        {{"--max-size", "1e999", "a.pgm"}, "option --max-size: '1e999' is out of range"},
        {{"-n", "2.5", "a.pgm"}, "option -n: '2.5' is not a whole number"},
        {{"-n", " 2", "a.pgm"}, "option -n: ' 2' is not a whole number"},
        {{"-n", "99999999999", "a.pgm"}, "option -n: '99999999999' is out of range"},
        {{"-n", "0", "a.pgm"}, "option -n: '0' is below 1 (leave the option out for every row)"},
        {{"--high", "1e300", "a.pgm"},
         "option --high: '1e300' lies above 255, the steepest edge an 8-bit image has"},
        {{"-o", "-", "a.pgm"},
         "option -o: '-' would be standard output, where the table goes; name a file"},
        {{""}, "the image name is empty"},
        // Settings out of range, told before any image is read.
        {{"-s", "99", "a.pgm"}, "the edge detector's sigma must be a number from 0 to 50"},
        {{"--low", "9", "--high", "5", "a.pgm"},
         "the lower edge threshold lies above the upper one"},
        {{"--min-score"}, "option --min-score needs a value"},
        {{"--frobnicate", "a.pgm"}, "unknown option '--frobnicate' (try --help)"},
        {{"-z", "a.pgm"}, "unknown option '-z' (try --help)"},
        {{"--json=yes", "a.pgm"}, "option --json takes no value"},
        {{"-qv", "a.pgm"}, "option -q takes no value (in '-qv')"},
        {{"-q"}, "no image given (try --help)"},
        {{"--csv", "--json", "a.pgm"}, "--csv and --json ask for two table formats: give one"},
        {{"--json", "--no-header", "a.pgm"},
         "--no-header leaves out the header of the TSV or CSV table; JSON has none"},
        {{"-", "a.pgm", "-"}, "standard input (-) is named more than once"},
        // A conflict with a default names the default and its option.
        {{"--max-size", "5", "a.pgm"},
         "--max-size 5 lies below the smallest size, 8 by default (--min-size)"},
        {{"--min-size=12.5", "--max-size", "10", "a.pgm"}, "--max-size 10 lies below --min-size 12.5"},
    };
    for (const refusal& r : cases) {
        // These are EXPECT checks, so one wrong row does not hide the rest. The whole message is
        // compared, so a change of wording in the parser must be made here as well.
        const auto p = parse(r.args);
        EXPECT_FALSE(p.line.has_value()) << r.error;
        EXPECT_EQ(p.error, r.error);
    }
}

}  // namespace
