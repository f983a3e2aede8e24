#pragma once
// Decimal numbers at the head of a text, read as the C library's "%d" and
// strtod read them. The PGM header reader and the option scanners of every
// program go through these, so that all of them agree on what a number is.

#include <cstdint>
#include <optional>

// Scans a decimal integer as "%d" does: leading white space, an optional
// sign, at least one digit. Returns the position after the digits, or nullptr
// when nothing converts; a value beyond the range of long long saturates.
const char* scan_decimal(const char* p, long long& out);

// The leading decimal integer of text (after optional white space and sign),
// clamped to the 32-bit range; empty when text holds no such integer.
std::optional<std::int32_t> scan_int32(const char* text);

// scan_int32, and 0 when there is no integer.
std::int32_t leading_int(const char* text);

// The leading decimal number of text as strtod reads it, narrowed to single
// precision; 0 when there is none.
float leading_float(const char* text);
