/*
 * Checks the whole text by hand first and only then turns it into a value. The scanning helpers
 * return lengths, zero when nothing matches or the text has ended, so the readers can add them to
 * an index and refuse text that it does not cover in full. An empty pair of braces returns
 * not_a_number, the default status.
 */
#include "find_front/strict_number.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace finder {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits of text from at.
std::size_t digits(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && digit(text[at + n]))
        ++n;
    return n;
}

std::size_t sign(std::string_view text, std::size_t at) {
    return at < text.size() && (text[at] == '+' || text[at] == '-') ? 1 : 0;
}

}  // namespace

number_text strict_real(std::string_view text) {
    std::size_t at = sign(text, 0);
    const std::size_t whole = digits(text, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = digits(text, at + 1);
        at += 1 + fraction;
    }
    // Refuses "", "+" and ".", which hold no digit on either side of the point.
    if (whole + fraction == 0)
        return {};
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        const std::size_t exponent_sign = sign(text, at + 1);
        const std::size_t exponent = digits(text, at + 1 + exponent_sign);
        if (exponent == 0)
            return {};
        at += 1 + exponent_sign + exponent;
    }
    if (at != text.size())
        return {};
    // The text is a plain decimal now; strtod reads it in the C locale,
    // which the program never changes.
    const std::string copy(text);
    const double v = std::strtod(copy.c_str(), nullptr);
    // strtod gives infinity on overflow, as for 1e999.
    if (!std::isfinite(v))
        return {number_text::kind::out_of_range, 0};
    return {number_text::kind::number, v};
}

number_text strict_integer(std::string_view text) {
    const std::size_t at = sign(text, 0);
    const std::size_t n = digits(text, at);
    if (n == 0 || at + n != text.size())
        return {};
    long long v = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        v = v * 10 + (text[i] - '0');
        // Stopping here keeps v from overflowing however many digits follow, and 2^32 lies beyond
        // both 32-bit limits, so no valid value is lost.
        if (v > std::int64_t{1} << 32)
            return {number_text::kind::out_of_range, 0};
    }
    if (text[0] == '-')
        v = -v;
    // Tested after the sign is applied, since -2147483648 fits and 2147483648 does not.
    if (v < INT32_MIN || v > INT32_MAX)
        return {number_text::kind::out_of_range, 0};
    return {number_text::kind::number, static_cast<double>(v)};
}

}  // namespace finder
