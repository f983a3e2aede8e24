/*
 * Turns the words after the program name into a filled command_line, or into one line saying what
 * is wrong with them. parse_command_line goes through the words once, looks each option up in
 * known_options and hands it with its value to apply, which converts, checks and stores it at
 * once. Rules that need the whole line come after the loop: check_settings first, then
 * settings_error. The helpers that check report by string, an empty one meaning no fault, and the
 * first fault ends the parse.
 */
#include "find_front/command_line.h"

#include <stdexcept>

#include "find_front/settings.h"
#include "find_front/strict_number.h"

namespace finder {

namespace {

// The most an edge threshold may be, grey levels per pixel: no 8-bit
// image changes faster than that (its gradient by central differences is
// at most 127.5 sqrt 2), so a threshold above it finds no edge at all.
constexpr double most_threshold = 255.0;

// The library's own check of the settings, on an empty image: a bad
// setting is refused before any input is read, not after a long one.
std::string settings_error(const ellipse_pairs::find_options& options) {
    // Only std::invalid_argument becomes an error line; another exception, such as std::bad_alloc,
    // passes through to the caller.
    try {
        ellipse_pairs::find_ellipses({nullptr, 0, 0}, options);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

enum class value_kind { none, real, integer, text };

// One option of the command line: its names and what value it takes.
struct known_option {
    // Also the key that apply compares against, so a name changed here must change there too. The
    // chains in apply end in a default: an unmatched real option would be stored in max_ratio, an
    // unmatched integer in max_results, and an unmatched flag would count as --version.
    const char* long_name;
    char short_name;  // 0: long form only
    value_kind kind;
};

constexpr known_option known_options[] = {
    {"sigma", 's', value_kind::real},      {"low", 0, value_kind::real},
    {"high", 0, value_kind::real},         {"min-size", 0, value_kind::real},
    {"max-size", 0, value_kind::real},     {"max-results", 'n', value_kind::integer},
    {"min-score", 0, value_kind::real},    {"max-ratio", 0, value_kind::real},
    {"output", 'o', value_kind::text},     {"json", 0, value_kind::none},
    {"csv", 0, value_kind::none},          {"no-header", 0, value_kind::none},
    {"quiet", 'q', value_kind::none},      {"help", 'h', value_kind::none},
    {"version", 0, value_kind::none},      {"max-guesses", 0, value_kind::integer},
    {"threads", 'j', value_kind::integer},
};

// A word of the command line as a message shows it: quoted, escaped.
std::string quoted(std::string_view word) {
    std::string out(1, '\'');
    out += printable(word);
    out += '\'';
    return out;
}

// Applies one option with its value; returns an error line or "".
std::string apply(command_line& c, const known_option& s, const std::string& shown,
                  const std::string& value) {
    // A std::string, so that the == tests below compare characters and not pointers.
    const std::string name = s.long_name;
    if (s.kind == value_kind::real || s.kind == value_kind::integer) {
        // Both numeric kinds are vetted here, so the branches below take the parsed value without
        // looking at its status again.
        const number_text n =
            s.kind == value_kind::real ? strict_real(value) : strict_integer(value);
        if (n.status == number_text::kind::out_of_range)
            return "option " + shown + ": " + quoted(value) + " is out of range";
        if (n.status != number_text::kind::number)
            return "option " + shown + ": " + quoted(value) + " is not " +
                   (s.kind == value_kind::real ? "a number" : "a whole number");
    }
    if (s.kind == value_kind::real) {
        const double v = strict_real(value).value;
        // 255 itself passes, 255.5 is refused. No lower limit is tested at this point.
        if ((name == "low" || name == "high") && v > most_threshold)
            return "option " + shown + ": " + quoted(value) +
                   " lies above 255, the steepest edge an 8-bit image has";
        double* target = name == "sigma"       ? &c.find.sigma
                         : name == "low"       ? &c.find.low
                         : name == "high"      ? &c.find.high
                         : name == "min-size"  ? &c.find.min_size
                         : name == "max-size"  ? &c.find.max_size
                         : name == "min-score" ? &c.find.min_score
                                               : &c.find.max_ratio;
        *target = v;
        return "";
    }
    if (s.kind == value_kind::integer) {
        const auto v = static_cast<std::int32_t>(strict_integer(value).value);
        if (name == "max-guesses") {
            // 0 is accepted and stored as it stands; -1 is refused.
            if (v < 0)
                return "option " + shown + ": " + quoted(value) +
                       " is below 0 (leave the option out for every guess)";
            c.find.max_guesses = v;
            return "";
        }
        if (name == "threads") {
            // Compared as the parsed double, so that the number stored below is known to lie from
            // 1 to most_threads.
            const double n = strict_integer(value).value;
            if (n < 1 || n > ellipse_pairs::most_threads)
                return "option " + shown + ": " + quoted(value) + " is not from 1 to " +
                       std::to_string(ellipse_pairs::most_threads) +
                       " (leave the option out for one a processor)";
            c.find.threads = static_cast<std::int32_t>(n);
            return "";
        }
        // 0 would mean every row to the library and none to the reader of
        // "at most 0 rows": refused, as every count below 1 is.
        if (v < 1)
            return "option " + shown + ": " + quoted(value) +
                   " is below 1 (leave the option out for every row)";
        c.find.max_results = v;
        return "";
    }
    if (name == "output") {
        // Reached by "--output=" and by an empty word after -o.
        if (value.empty())
            return "option " + shown + ": the file name is empty";
        // Just this exact word is refused; "./-" still names a file.
        if (value == "-")
            return "option " + shown +
                   ": '-' would be standard output, where the table goes; name a file";
        c.overlay = value;
    } else if (name == "json" || name == "csv" || name == "no-header") {
        return apply_table_option(c, name);
    } else if (name == "quiet") {
        c.quiet = true;
    } else if (name == "help") {
        // Sets a flag and lets the scan go on, so --help followed by an unknown option is still an
        // error.
        c.help = true;
    } else {
        c.version = true;
    }
    return "";
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // Unsigned, since a plain char may be negative for bytes from 0x80 up. Those bytes match
        // none of the tests below and are copied unchanged, which keeps UTF-8 names readable.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\t')
            out += "\\t";
        else if (ch == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7f) {
            // Byte 0x1b, for example, comes out as \x1b: its high half, 1, picks '1' and its low
            // half, 11, picks 'b'.
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else
            out += ch;
    }
    return out;
}

command_line_parse parse_command_line(std::span<const char* const> args) {
    command_line c;
    bool images_only = false;
    std::vector<std::string> given;  // the options given, by their long names
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A null pointer counts as an empty word, which is then refused as an image name.
        const std::string arg = args[i] != nullptr ? args[i] : "";
        // A lone "-" is standard input and so an image, although it starts like an option. After
        // "--" even a word such as "-q" is an image name.
        if (images_only || arg == "-" || arg.empty() || arg[0] != '-') {
            if (arg.empty())
                return {std::nullopt, "the image name is empty"};
            c.images.push_back(arg);
            continue;
        }
        // Just the first "--" gets here; a second one is caught by the test above and taken as an
        // image name.
        if (arg == "--") {
            images_only = true;
            continue;
        }
        // The long and the short form below both fill these four variables, and the checks after
        // them serve either form. value_given stays false when the value, if one is wanted, has to
        // come from the next word.
        const known_option* option = nullptr;
        std::string value;
        bool value_given = false;
        std::string shown = arg;
        if (arg.size() > 2 && arg[1] == '-') {
            const std::size_t eq = arg.find('=');
            // The first '=' ends the name, so "--output=a=b" has its '=' at 8, gives the 6
            // characters "output" as name and leaves "a=b" as value. Names must match in full:
            // "--out" is unknown.
            const std::string name =
                arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            shown = "--" + printable(name);
            for (const known_option& s : known_options)
                if (name == s.long_name)
                    option = &s;
            if (eq != std::string::npos) {
                // "--sigma=" gives an empty value that still counts as given, so the next word is
                // not taken in its place.
                value = arg.substr(eq + 1);
                value_given = true;
            }
        } else {
            // The word has at least two characters here, since "-" alone was taken as an image.
            // Entries without a short form hold 0 and are passed over.
            for (const known_option& s : known_options)
                if (s.short_name != 0 && arg[1] == s.short_name)
                    option = &s;
            shown = printable(arg.substr(0, 2));
            // Everything after the letter is the value: "-n5" gives "5", and "-n=5" gives "=5", as
            // '=' is no separator in the short form. Flags cannot be joined, so "-qh" is refused.
            if (option != nullptr && arg.size() > 2) {
                if (option->kind == value_kind::none)
                    return {std::nullopt,
                            "option " + shown + " takes no value (in " + quoted(arg) + ")"};
                value = arg.substr(2);
                value_given = true;
            }
        }
        if (option == nullptr)
            return {std::nullopt, "unknown option '" + shown + "' (try --help)"};
        if (option->kind == value_kind::none) {
            if (value_given)
                return {std::nullopt, "option " + shown + " takes no value"};
        } else if (!value_given) {
            if (i + 1 >= args.size() || args[i + 1] == nullptr)
                return {std::nullopt, "option " + shown + " needs a value"};
            // The next word is taken whatever it looks like: "--low -5" reads -5, and "-o -q"
            // names a file "-q". Advancing i keeps the loop from reading that word again as an
            // option or image.
            value = args[++i];
        }
        const std::string error = apply(c, *option, shown, value);
        if (!error.empty())
            return {std::nullopt, error};
        // Added once apply has accepted the option, in command-line order; a repeated option
        // appears once for each time it was given.
        given.push_back(option->long_name);
    }
    // Must come before the checks below, so that --help and --version work without an image and
    // despite settings that contradict each other.
    if (c.help || c.version)
        return {c, ""};
    if (c.images.empty())
        return {std::nullopt, "no image given (try --help)"};
    // The library's check runs only if this one passes, so at most one of the two messages is
    // shown.
    std::string error = check_settings(c, given);
    if (error.empty())
        error = settings_error(c.find);
    if (!error.empty())
        return {std::nullopt, error};
    return {c, ""};
}

std::string usage_text() {
    // The limits in this text, such as 0 to 255 and 1 to 1024, are typed by hand; a change to
    // most_threshold or ellipse_pairs::most_threads has to be repeated here.
    return "Usage: find_ellipses [options] IMAGE...\n"
           "Finds the ellipses in each IMAGE (PGM, PPM, PAM, PNG, JPEG, TIFF or WebP; - for\n"
           "standard input) and prints a table: cx cy (centre, pixels; the first column's centre\n"
           "is x = 0, y grows downwards), a b (semi-axes, a >= b), angle_deg (major axis, from x\n"
           "towards y, in (-90, 90]), area (pi a b), score (confidence, 0 to 1), edge_votes,\n"
           "center_votes. One row per ellipse, strongest first; with several images the first\n"
           "column, image, names each row's image as given.\n"
           "\n"
           "  -s, --sigma F        edge detector's Gaussian, pixels (default 1)\n"
           "      --low F          lower edge threshold, grey levels per pixel, 0 to 255 (default: "
           "fitted\n"
           "                       to the noise)\n"
           "      --high F         upper edge threshold, 0 to 255 (default: fitted to the noise)\n"
           "      --min-size F     smallest major axis 2a reported, pixels (default 8)\n"
           "      --max-size F     largest major axis, pixels (default: no limit)\n"
           "  -n, --max-results N  at most N rows, N >= 1 (default: all)\n"
           "      --min-score F    least confidence (the score column), 0 to 1 (default 0.3)\n"
           "      --max-ratio F    largest axis ratio a / b (default 12)\n"
           "      --max-guesses N  fit at most N guesses, most evidence first, and say so on\n"
           "                       standard error when some are left (default: all)\n"
           "  -j, --threads N      share each image's work among N threads, 1 to 1024; the table\n"
           "                       is the same for any N (default: one a processor)\n"
           "  -o, --output FILE    write the image with the ellipses drawn and numbered (PPM, or "
           "PNG\n"
           "                       when FILE ends in .png), not -, nor an image itself; with\n"
           "                       several images FILE is a folder, which gets NAME.png for each\n"
           "                       image NAME\n"
           "      --csv            print the table as CSV (comma-separated, with a header)\n"
           "      --json           print the table as JSON\n"
           "      --no-header      leave out the header line of the TSV or CSV table\n"
           "  -q, --quiet          no progress lines on standard error\n"
           "  -h, --help           this text\n"
           "      --version        the version\n"
           "\n"
           "Values are plain decimal numbers (2, 0.5, 1e-3); options may follow IMAGE, and the "
           "last\n"
           "of a repeated option holds.\n";
}

}  // namespace finder
