#pragma once
// Numbers as a number edit shows and reads them.
#include <optional>
#include <string>
#include <string_view>

namespace gui {

// Fixed notation with `decimals` digits after the point; halfway cases go to the even
// neighbour (2.5 -> "2", 99.9 -> "100"); never "-0".
std::string FormatNumber(double value, int decimals);

// A finite number in fixed notation, spaces around it allowed, "." or "," as the decimal
// separator; nothing for anything else.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace gui
