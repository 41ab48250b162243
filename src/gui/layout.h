#pragma once
// The arithmetic of box layouts, in pixels, free of windows so it can be checked alone.
// A box measures its items (minimum, preferred, maximum), then places them: each item
// starts at its preferred size; a shortage shrinks items toward their minimum, and
// leftover space is shared by stretch factor up to each item's maximum. Leftover space
// nobody takes stays at the end of the box. Across the box, an item fills the box up
// to its maximum and is centred when it stops short.
#include <span>
#include <vector>

namespace gui {

inline constexpr int kUnlimited = 1 << 24;

enum class Orientation { Horizontal, Vertical };

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Margins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

struct SizeHints {
  Size min;
  Size pref;
  Size max{kUnlimited, kUnlimited};
  friend bool operator==(const SizeHints&, const SizeHints&) = default;
};

namespace layout {

// One extent along a single axis.
struct Extent {
  int min = 0;
  int pref = 0;
  int max = kUnlimited;
  int stretch = 0;
};

// Sizes along one axis for `available` pixels (which excludes margins and spacing).
std::vector<int> Distribute(std::span<const Extent> items, int available);

struct Item {
  SizeHints hints;
  int stretch = 0;
  // Spaces (flexible or fixed) take no spacing of their own: spacing separates
  // consecutive non-space items, whatever spaces lie between them.
  bool space = false;
};

struct Box {
  Orientation orientation = Orientation::Vertical;
  Margins margins;
  int spacing = 0;
};

// A box's own hints: sums along its axis, the largest item across it; a box can always
// grow (its maximum is unlimited both ways).
SizeHints Measure(const Box& box, std::span<const Item> items);

// Item rectangles inside `area` (in the coordinates of `area`).
std::vector<Rect> Arrange(const Box& box, std::span<const Item> items, Rect area);

}  // namespace layout
}  // namespace gui
