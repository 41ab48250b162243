#pragma once
// Numbers as text, the same on every system: fixed-point with the given
// number of decimals (0 to 15), rounded from the exact binary value with an
// exact tie going to the even digit ("%.2f" of 0.125 is "0.12"); a value that
// rounds to zero has no minus sign ("-0.04" with one decimal is "0.0"). The
// Windows C runtime's printf rounds differently, so it is never used for
// numbers shown or passed on.
#include <string>

namespace sonarelo {

// "NaN", "+Inf" and "-Inf" for the values that are not numbers.
std::string formatFixed(double v, int decimals);

}  // namespace sonarelo
