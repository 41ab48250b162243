#pragma once
// Numbers as a number edit reads them (it shows them with sonarelo::formatFixed).
#include <optional>
#include <string>
#include <string_view>

namespace gui {

// A finite number in fixed notation, spaces around it allowed, "." or "," as the decimal
// separator; nothing for anything else.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace gui
