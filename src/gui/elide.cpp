#include "gui/elide.h"

#include <windows.h>

namespace gui {
namespace {

constexpr std::wstring_view kEllipsis = L"\u2026";
constexpr std::wstring_view kSeparators = L"\\/";

std::wstring Join(std::wstring_view head, std::wstring_view tail) {
  std::wstring out(head);
  out += kEllipsis;
  out += tail;
  return out;
}

// The largest n in [low, high] for which fits(n) holds, given that it holds for low and
// that it holds for every n below one for which it holds.
size_t Largest(size_t low, size_t high, const std::function<bool(size_t)>& fits) {
  while (low < high) {
    const size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

std::wstring ElidePath(std::wstring_view text, int width, const MeasureText& measure) {
  if (measure(text) <= width) return std::wstring(text);
  const auto fits = [&](std::wstring_view head, std::wstring_view tail) {
    return measure(Join(head, tail)) <= width;
  };
  const size_t last = text.find_last_of(kSeparators);
  if (last == std::wstring_view::npos || !fits({}, text.substr(last))) {
    // Not even the last element fits: the end of the text, as much as fits.
    size_t kept = Largest(
        0, text.size(), [&](size_t n) { return n == 0 || fits({}, text.substr(text.size() - n)); });
    if (kept > 0 && IS_LOW_SURROGATE(text[text.size() - kept])) --kept;
    return Join({}, text.substr(text.size() - kept));
  }
  const std::wstring_view tail = text.substr(last);
  size_t kept = Largest(0, last, [&](size_t n) { return n == 0 || fits(text.substr(0, n), tail); });
  if (kept > 0 && IS_HIGH_SURROGATE(text[kept - 1])) --kept;
  std::wstring_view head = text.substr(0, kept);
  // Whole folder names read better than a name cut short: cut after a separator,
  // though never back to the first one (the drive).
  const size_t separator = head.find_last_of(kSeparators);
  if (separator != std::wstring_view::npos && separator > text.find_first_of(kSeparators)) {
    head = head.substr(0, separator + 1);
  }
  return Join(head, tail);
}

}  // namespace gui
