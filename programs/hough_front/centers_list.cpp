/*
 * Reads, prints and writes lists of ellipse centres. Parsing takes one white-space separated word
 * at a time, converts the first to a count and the following ones to x, y pairs, and returns a
 * status with a reason instead of ending the program. The file-level reader wraps that parser,
 * puts the path in front of the reason and ends through error, so its callers receive only
 * complete lists. The writer produces the same count-then-pairs layout that the parser accepts.
 */
#include "hough_front/centers_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/pgm.h"

namespace {

// Longest word taken as a number; hough_center writes words of a dozen
// characters, and a longer one is refused rather than cut.
constexpr std::size_t max_word = 127;

// Only word leaves a complete word in the buffer; end means that nothing but white space was left.
enum class word_result { word, end, too_long, error };

// Reads the next white-space separated word into buffer (NUL-terminated,
// length in len). NUL bytes inside a word are kept, so that the whole-word
// check of the conversion sees them.
word_result next_word(std::FILE* stream, char (&buffer)[max_word + 1], std::size_t& len) {
    int ch = std::fgetc(stream);
    while (ch != EOF && std::isspace(ch))
        ch = std::fgetc(stream);
    len = 0;
    bool too_long = false;
    while (ch != EOF && !std::isspace(ch)) {
        // An over-long word is still consumed to its end, with the excess dropped, so that the
        // stream never stops in its middle.
        if (len < max_word)
            buffer[len++] = static_cast<char>(ch);
        else
            too_long = true;
        ch = std::fgetc(stream);
    }
    buffer[len] = '\0';
    // Tested first because fgetc returns EOF for a failed read too: a word cut off by a read error
    // must not pass as a complete one.
    if (std::ferror(stream))
        return word_result::error;
    if (too_long)
        return word_result::too_long;
    return len == 0 ? word_result::end : word_result::word;
}

centers_parse fail(centers_status status, std::string reason) {
    return {status, std::move(reason)};
}

// Relies on errno as the failed read left it, so call it before anything else that may set errno.
centers_parse read_failure() {
    return fail(centers_status::read_error, std::string("read error: ") + std::strerror(errno));
}

std::string quoted(const char* word, std::size_t len) {
    std::string shown;
    for (std::size_t i = 0; i < len; ++i)
        shown += std::isprint(static_cast<unsigned char>(word[i])) ? word[i] : '?';
    return "\"" + shown + "\"";
}

}  // namespace

centers_parse parse_centers(std::FILE* stream, center_collection& out) {
    out = center_collection{};
    char word[max_word + 1];
    std::size_t len = 0;

    switch (next_word(stream, word, len)) {
        case word_result::error:
            return read_failure();
        case word_result::end:
            return fail(centers_status::no_count, "no count of centers");
        case word_result::too_long:
            return fail(centers_status::bad_count, "the count is not an integer");
        case word_result::word:
            break;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good count.
    errno = 0;
    char* end = nullptr;
    const long long count = std::strtoll(word, &end, 10);
    // For "12abc" end stops at word + 2 while len is 5, so the word is refused; a NUL inside a
    // word stops the conversion early in the same way.
    if (end != word + len || len == 0 || errno == ERANGE || count > INT32_MAX || count < INT32_MIN)
        return fail(centers_status::bad_count,
                    "the count " + quoted(word, len) + " is not an integer");
    if (count < 0)
        return fail(centers_status::negative_count, "negative count " + std::to_string(count));

    const auto promised = static_cast<std::int32_t>(count);
    // A count of 2000000000 reserves room for 4096 centres here; push_back grows the vector beyond
    // that.
    out.centers.reserve(static_cast<std::size_t>(std::min<std::int32_t>(promised, 4096)));
    for (std::int32_t i = 0; i < promised; ++i) {
        float xy[2] = {0.0f, 0.0f};
        for (int axis = 0; axis < 2; ++axis) {
            const char* name = axis == 0 ? "x" : "y";
            // Numbered from 1 for the reader: "2 0.5 0.5 0.1" fails at i = 1, axis = 1 with "count
            // 2 but the file ends at the y of center 2".
            const std::string which = std::string(name) + " of center " + std::to_string(i + 1);
            const word_result r = next_word(stream, word, len);
            if (r == word_result::error)
                return read_failure();
            if (r == word_result::end)
                return fail(
                    centers_status::too_few_centers,
                    "count " + std::to_string(promised) + " but the file ends at the " + which);
            if (r == word_result::too_long)
                return fail(centers_status::bad_number, "the " + which + " is not a number");
            end = nullptr;
            const float v = std::strtof(word, &end);
            // strtof accepts "inf" and "nan" and turns 1e99 into infinity, so a whole-word match
            // alone is not enough.
            if (end != word + len || !std::isfinite(v))
                return fail(centers_status::bad_number,
                            "the " + which + ", " + quoted(word, len) + ", is not a number");
            xy[axis] = v;
        }
        out.centers.push_back({xy[0], xy[1]});
    }
    // Set last: after a failure num_centers is still 0, even if some centres were already stored.
    out.num_centers = promised;
    return {};
}

center_collection read_centers_or_die(const std::string& path) {
    unique_file f = open_or_die(path, "rb");
    center_collection c;
    centers_parse parse;
    try {
        parse = parse_centers(f.get(), c);
    } catch (const std::bad_alloc&) {
        error("can't allocate the centers of " + path);
    }
    if (parse.status != centers_status::ok)
        error("bad centers list " + path + ": " + parse.reason);
    return c;
}

void print_centers(const center_collection& c, std::FILE* out) {
    std::fprintf(out, "num_centers:%d\n", c.num_centers);
    for (const center_point& p : c.centers)
        std::fprintf(out, "x:%f  y:%f\n", static_cast<double>(p.x), static_cast<double>(p.y));
}

void write_centers_list(const std::string& path, std::span<const center_point> centers) {
    unique_file f = open_or_die(path, "wb");
    std::fprintf(f.get(), "%d\n", static_cast<int>(centers.size()));
    for (const center_point& p : centers)
        std::fprintf(f.get(), "%f  %f\n", static_cast<double>(p.x), static_cast<double>(p.y));
    close_output_or_die(std::move(f), path);
}
