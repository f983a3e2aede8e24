/*
 * Walks the command line once, matching each option against a program's table and writing its
 * value straight through the pointer held in the entry. parse_options only reports how the walk
 * ended; parse_options_or_exit turns that into messages and exit statuses. The index it returns
 * can serve as first in take_file_arguments, which checks the number of files against the labels.
 */
#include "common/options.h"

#include <cstdio>
#include <cstdlib>

#include "common/pgm.h"

option_parse parse_options(int argc, const char* const* argv, std::span<const option_entry> table) {
    option_parse parse;
    int i = 1;
    // A lone "-" enters the loop too and is refused as unknown, since its letter is the
    // terminating null.
    while (i < argc && argv[i][0] == '-') {
        const char* option = argv[i];
        const char letter = option[1];
        if (letter == 'h' || letter == 'H' || letter == '?') {
            parse.result = option_parse::outcome::usage;
            return parse;
        }
        const option_entry* chosen = nullptr;
        bool letter_known = false;
        if (letter != '\0') {
            for (const option_entry& e : table) {
                if (e.letter != letter)
                    continue;
                letter_known = true;
                // An exact variant wins wherever it stands in the table; a '*' entry is only held
                // until one turns up, and the first '*' counts.
                if (option[2] != '\0' && e.variant == option[2]) {
                    chosen = &e;
                    break;
                }
                if (e.variant == '*' && chosen == nullptr)
                    chosen = &e;
            }
        }
        if (!letter_known) {
            parse.result = option_parse::outcome::unknown_flag;
            parse.bad_option = option;
            return parse;
        }
        if (i + 1 >= argc) {
            // Steps past the last option, which has no value, so first_file becomes argc and no
            // file is left. An unlisted variant isn't refused here.
            ++i;
            break;
        }
        if (chosen == nullptr) {
            parse.result = option_parse::outcome::unknown_flag;
            parse.bad_option = option;
            return parse;
        }
        const char* value = argv[i + 1];
        if (auto* target = std::get_if<std::int32_t*>(&chosen->target))
            **target = leading_int(value);
        else
            *std::get<float*>(chosen->target) = leading_float(value);
        if (chosen->given != nullptr)
            *chosen->given = true;
        i += 2;
    }
    parse.first_file = i;
    return parse;
}

int parse_options_or_exit(int argc, const char* const* argv, std::span<const option_entry> table,
                          std::span<const char* const> usage_lines) {
    const option_parse parse = parse_options(argc, argv, table);
    if (parse.result == option_parse::outcome::usage) {
        print_usage(stderr, argv[0], usage_lines);
        std::exit(1);
    }
    if (parse.result == option_parse::outcome::unknown_flag) {
        std::fprintf(stderr, "%s: Unknown flags.\n", parse.bad_option.c_str());
        // A shell sees this status as 255.
        std::exit(-1);
    }
    return parse.first_file;
}

void print_usage(std::FILE* stream, const char* argv0, std::span<const char* const> lines) {
    std::fprintf(stream, "Usage: %s\n", argv0);
    for (const char* line : lines)
        std::fprintf(stream, "%s\n", line);
}

std::span<const char* const> take_file_arguments(int argc, const char* const* argv, int first,
                                                 std::span<const char* const> labels) {
    // The comparison comes first because a difference below zero would become a huge size_t.
    const std::size_t given = first < argc ? static_cast<std::size_t>(argc - first) : 0;
    if (given > labels.size()) {
        std::fprintf(stderr, "Too many arguments.\n");
        std::exit(-1);
    }
    if (given < labels.size())
        error(std::string("missing file argument: ") + labels[given]);
    return {argv + first, given};
}
