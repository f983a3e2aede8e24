/*
 * Reads numbers from the head of a text through the C library, adding what strtoll doesn't say
 * outright: whether any digit was there. The integer readers share scan_decimal; the 32-bit ones
 * then clamp its result.
 */
#include "common/decimal.h"

#include <cctype>
#include <climits>
#include <cstdlib>

const char* scan_decimal(const char* p, long long& out) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return nullptr;
    char* end = nullptr;
    // Starts at p, before the sign, so that a minus counts.
    out = std::strtoll(p, &end, 10);
    return end;
}

std::optional<std::int32_t> scan_int32(const char* text) {
    long long v = 0;
    if (scan_decimal(text, v) == nullptr)
        return std::nullopt;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

std::int32_t leading_int(const char* text) { return scan_int32(text).value_or(0); }

float leading_float(const char* text) {
    char* end = nullptr;
    return static_cast<float>(std::strtod(text, &end));
}
