#pragma once
// Numbers as text, the same on every system: fixed-point with the given
// number of decimals, rounded from the exact binary value with an exact tie
// going to the even digit ("%.2f" of 0.125 is "0.12"). The Windows C runtime's
// printf rounds differently, so it is never used for numbers shown or passed on.
#include <string>

namespace sonarelo {

std::string formatFixed(double v, int decimals);

}  // namespace sonarelo
