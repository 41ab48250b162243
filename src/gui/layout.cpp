#include "gui/layout.h"

#include <algorithm>
#include <cstdint>

namespace gui::layout {
namespace {

int Saturate(int64_t value) {
  return static_cast<int>(std::min<int64_t>(value, kUnlimited));
}

// Hands out `extra` pixels in proportion to `weights`, never past `caps`; rounding
// leftovers go one by one in item order. Returns the pixels not handed out.
int Share(std::vector<int>& sizes, const std::vector<int>& caps, const std::vector<int>& weights,
          int extra) {
  while (extra > 0) {
    int64_t total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (weights[i] > 0 && sizes[i] < caps[i]) total += weights[i];
    }
    if (total == 0) break;
    int given = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (weights[i] <= 0 || sizes[i] >= caps[i]) continue;
      const int share = static_cast<int>(
          std::min<int64_t>(int64_t{extra} * weights[i] / total, caps[i] - sizes[i]));
      sizes[i] += share;
      given += share;
    }
    if (given == 0) {
      for (size_t i = 0; i < sizes.size() && extra > 0; ++i) {
        if (weights[i] > 0 && sizes[i] < caps[i]) {
          ++sizes[i];
          --extra;
        }
      }
    }
    extra -= given;
  }
  return extra;
}

int MainOf(Orientation o, const Size& size) {
  return o == Orientation::Horizontal ? size.width : size.height;
}
int CrossOf(Orientation o, const Size& size) {
  return o == Orientation::Horizontal ? size.height : size.width;
}

int Gaps(std::span<const Item> items) {
  int solids = 0;
  for (const Item& item : items) solids += item.space ? 0 : 1;
  return std::max(solids - 1, 0);
}

}  // namespace

std::vector<int> Distribute(std::span<const Extent> items, int available) {
  std::vector<int> sizes;
  int64_t sumMin = 0;
  int64_t sumPref = 0;
  for (const Extent& item : items) {
    sumMin += item.min;
    sumPref += item.pref;
  }
  if (available <= sumMin) {
    for (const Extent& item : items) sizes.push_back(item.min);
    return sizes;
  }
  std::vector<int> caps;
  std::vector<int> weights;
  if (available <= sumPref) {
    // Shrink: each item gives up room in proportion to what it has above its minimum.
    for (const Extent& item : items) {
      sizes.push_back(item.min);
      caps.push_back(item.pref);
      weights.push_back(item.pref - item.min);
    }
    Share(sizes, caps, weights, static_cast<int>(available - sumMin));
    return sizes;
  }
  for (const Extent& item : items) {
    sizes.push_back(item.pref);
    caps.push_back(item.max);
    weights.push_back(item.stretch);
  }
  Share(sizes, caps, weights, static_cast<int>(available - sumPref));
  return sizes;
}

SizeHints Measure(const Box& box, std::span<const Item> items) {
  const Orientation o = box.orientation;
  const int gaps = Gaps(items) * box.spacing;
  int64_t mainMin = gaps;
  int64_t mainPref = gaps;
  int crossMin = 0;
  int crossPref = 0;
  for (const Item& item : items) {
    mainMin += MainOf(o, item.hints.min);
    mainPref += MainOf(o, item.hints.pref);
    crossMin = std::max(crossMin, CrossOf(o, item.hints.min));
    crossPref = std::max(crossPref, CrossOf(o, item.hints.pref));
  }
  const Margins& m = box.margins;
  const int horizontal = m.left + m.right;
  const int vertical = m.top + m.bottom;
  SizeHints hints;
  if (o == Orientation::Horizontal) {
    hints.min = {Saturate(mainMin + horizontal), crossMin + vertical};
    hints.pref = {Saturate(mainPref + horizontal), crossPref + vertical};
  } else {
    hints.min = {crossMin + horizontal, Saturate(mainMin + vertical)};
    hints.pref = {crossPref + horizontal, Saturate(mainPref + vertical)};
  }
  return hints;
}

std::vector<Rect> Arrange(const Box& box, std::span<const Item> items, Rect area) {
  const Orientation o = box.orientation;
  const bool horizontal = o == Orientation::Horizontal;
  const Margins& m = box.margins;
  const Rect inner{area.x + m.left, area.y + m.top, std::max(area.width - m.left - m.right, 0),
                   std::max(area.height - m.top - m.bottom, 0)};
  const int innerMain = horizontal ? inner.width : inner.height;
  const int innerCross = horizontal ? inner.height : inner.width;

  std::vector<Extent> extents;
  for (const Item& item : items) {
    extents.push_back({MainOf(o, item.hints.min), MainOf(o, item.hints.pref),
                       MainOf(o, item.hints.max), item.stretch});
  }
  const std::vector<int> sizes =
      Distribute(extents, std::max(innerMain - Gaps(items) * box.spacing, 0));

  std::vector<Rect> rects;
  int cursor = horizontal ? inner.x : inner.y;
  bool solidBefore = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (!item.space) {
      if (solidBefore) cursor += box.spacing;
      solidBefore = true;
    }
    const int crossMax = CrossOf(o, item.hints.max);
    const int crossMin = CrossOf(o, item.hints.min);
    const int cross = std::max(std::min(innerCross, crossMax), crossMin);
    const int crossStart = (horizontal ? inner.y : inner.x) + std::max((innerCross - cross) / 2, 0);
    rects.push_back(horizontal ? Rect{cursor, crossStart, sizes[i], cross}
                               : Rect{crossStart, cursor, cross, sizes[i]});
    cursor += sizes[i];
  }
  return rects;
}

}  // namespace gui::layout
