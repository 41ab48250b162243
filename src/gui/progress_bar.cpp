#include "gui/progress_bar.h"

#include "gui/host.h"

namespace gui {

ProgressBar::ProgressBar(Host& parent) : Widget(parent) {}

Result<void> ProgressBar::create() {
  return createControl(PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH);
}

SizeHints ProgressBar::naturalHints() {
  const int height = toPixels(18);
  return SizeHints{{toPixels(50), height}, {toPixels(150), height}, {kUnlimited, height}};
}

}  // namespace gui
