/*
 * Tests the conversion of argument text to numbers, the table-driven option parser and the check
 * on the file names that follow the options. The parse helper supplies a table bound to a settings
 * object, so each test sees both the returned outcome and the values written. Parsing ends at the
 * first file, at a request for usage or at an unknown option.
 */
#include "common/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(leading_int, converts_the_leading_decimal_integer) {
    EXPECT_EQ(leading_int("42"), 42);
    EXPECT_EQ(leading_int("  -7x"), -7);
    EXPECT_EQ(leading_int("12.9"), 12);
    EXPECT_EQ(leading_int("abc"), 0);
    EXPECT_EQ(leading_int(""), 0);
    // Values beyond 32 bits stop at the nearest limit instead of wrapping.
    EXPECT_EQ(leading_int("99999999999"), 2147483647);
    EXPECT_EQ(leading_int("-99999999999"), -2147483647 - 1);
}

TEST(leading_float, converts_the_leading_decimal_number_to_single) {
    EXPECT_EQ(leading_float("0.25xyz"), 0.25f);
    EXPECT_EQ(leading_float("-1e-1"), -0.1f);
    EXPECT_EQ(leading_float("x"), 0.0f);
    EXPECT_EQ(leading_float("1.01"), static_cast<float>(1.01));
}

struct settings {
    // The defaults differ from the values the tests pass, so an option that had no effect shows
    // up.
    float y0 = 0, y1 = 1;
    std::int32_t ny = 100, nx = 100, bw = 25, bh = 25, d = 5;
    bool d_given = false;
};

option_parse parse(std::vector<const char*> args, settings& s) {
    // Stands for the program name in argv[0], so first_file counts from there: the first real
    // argument is 1.
    args.insert(args.begin(), "prog");
    // The second character of an entry is the variant, and '*' takes whatever variant is left,
    // even none: -Bx and -B both set bw. Exact variants come before the '*' of their letter, so a
    // search from the top finds -Bh before it reaches -B*. The letter n has no '*', so -n needs y
    // or x.
    const option_entry table[] = {
        {'y', '0', &s.y0},
        {'y', '*', &s.y1},
        {'n', 'y', &s.ny},
        {'n', 'x', &s.nx},
        {'B', 'h', &s.bh},
        {'B', '*', &s.bw},
        {'d', '*', &s.d, &s.d_given},
    };
    return parse_options(static_cast<int>(args.size()), args.data(), table);
}

TEST(parse_options, selects_by_second_and_third_character) {
    settings s;
    const option_parse p = parse(
        {"-y0", "0.5", "-y", "0.75", "-ny", "40", "-Bx", "7", "-Bh", "9", "-dd", "3", "file"}, s);
    EXPECT_EQ(p.result, option_parse::outcome::files);
    // Six options with their values fill places 1 to 12, which puts the file at 13.
    EXPECT_EQ(p.first_file, 13);
    EXPECT_EQ(s.y0, 0.5f);
    EXPECT_EQ(s.y1, 0.75f);
    EXPECT_EQ(s.ny, 40);
    EXPECT_EQ(s.bw, 7);
    EXPECT_EQ(s.bh, 9);
    EXPECT_EQ(s.d, 3);
    EXPECT_TRUE(s.d_given);
}

TEST(parse_options, takes_the_next_argument_even_when_it_begins_with_a_dash) {
    settings s;
    const option_parse p = parse({"-y0", "-0.5", "-B", "-3", "f"}, s);
    EXPECT_EQ(p.first_file, 5);
    EXPECT_EQ(s.y0, -0.5f);
    EXPECT_EQ(s.bw, -3);
}

TEST(parse_options, an_option_standing_last_sets_nothing) {
    // The variant is checked only when a value follows, so -nq and -n pass here although the next
    // test refuses them before "1". An unknown letter such as -q is refused even when last.
    // first_file is 4, the argument count, meaning that no file was given.
    for (const char* last : {"-d", "-nq", "-n"}) {
        SCOPED_TRACE(last);
        settings s;
        const option_parse p = parse({"-y0", "0.5", last}, s);
        EXPECT_EQ(p.result, option_parse::outcome::files);
        EXPECT_EQ(p.first_file, 4);
        EXPECT_EQ(s.d, 5);
        EXPECT_FALSE(s.d_given);
    }
}

TEST(parse_options, refuses_unknown_letters_and_variants) {
    const std::vector<std::vector<const char*>> refused = {{"-q", "1"}, {"-q"},       {"-"},
                                                           {"-", "1"},  {"-nq", "1"}, {"-n", "1"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0]);
        settings s;
        const option_parse p = parse(args, s);
        EXPECT_EQ(p.result, option_parse::outcome::unknown_flag);
        EXPECT_EQ(p.bad_option, args[0]);
    }
}

TEST(parse_options, asks_for_usage_on_h_H_and_question_mark) {
    // Only the character after the dash counts, so -help is taken as -h.
    for (const char* help : {"-h", "-H", "-?", "-help"}) {
        settings s;
        EXPECT_EQ(parse({"-y0", "1", help, "x"}, s).result, option_parse::outcome::usage);
    }
}

TEST(parse_options, stops_at_the_first_argument_without_a_dash) {
    settings s;
    // Everything from "file" on belongs to the files, so -d is not read and d keeps its default.
    const option_parse p = parse({"file", "-d", "3"}, s);
    EXPECT_EQ(p.first_file, 1);
    EXPECT_EQ(s.d, 5);
}

TEST(take_file_arguments, refuses_too_many_and_names_the_missing_one) {
    const char* labels[] = {"input image filename", "output result filename"};
    const char* argv[] = {"prog", "a", "b", "c"};
    // Three arguments less the program name leave two files, one for each label. The labels array
    // sets both how many are expected and the name reported for a missing one.
    EXPECT_EQ(take_file_arguments(3, argv, 1, labels).size(), 2u);
    EXPECT_EXIT(take_file_arguments(4, argv, 1, labels), testing::ExitedWithCode(255),
                "^Too many arguments.\n$");
    EXPECT_EXIT(take_file_arguments(2, argv, 1, labels), testing::ExitedWithCode(255),
                "^canny: error in missing file argument: output result filename\n$");
}

}  // namespace
