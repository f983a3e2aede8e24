#pragma once
// The numbers of find_ellipses' options, read strictly: a decimal number
// as people write one and nothing else, so that a value the manual does
// not describe (" 1", "0x1", "1e", "inf") is refused rather than read as
// whatever the C library makes of it.

#include <cstdint>
#include <string_view>

namespace finder {

struct number_text {
    enum class kind { number, not_a_number, out_of_range } status = kind::not_a_number;
    double value = 0;
};

// An optional sign, digits with an optional fraction ("2", "2.5", ".5",
// "5."), an optional exponent ("1e-3"); no blanks anywhere. A value too
// large for a double is out of range; one too small for it is read as the
// nearest (0 or a denormal).
number_text strict_real(std::string_view text);

// An optional sign and digits, within the 32-bit range.
number_text strict_integer(std::string_view text);

}  // namespace finder
