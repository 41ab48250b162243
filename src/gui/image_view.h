#pragma once
// Shows a bitmap, either zoomed (scaled to fit with its proportions kept, centred) or
// stretched over the whole view, on the view's background. Its natural size is the
// bitmap's layout size.
#include <optional>

#include "gui/image.h"
#include "gui/widget.h"

namespace gui {

enum class ScaleMode { Zoom, Stretch };

class ImageView : public Widget {
 public:
  void setBitmap(Bitmap bitmap);
  void clearBitmap();
  const std::optional<Bitmap>& bitmap() const { return bitmap_; }
  void setScaleMode(ScaleMode mode);
  // Without a colour of its own the view shows its parent's background.
  void setBackground(std::optional<Color> color);

  // Where the bitmap lands inside a client area of the given size (pixels).
  Rect imageRect(Size client) const;

 protected:
  SizeHints naturalHints() override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class Box;
  explicit ImageView(Host& parent);
  Result<void> create() override;
  void paint(HDC dc);
  void invalidate();

  std::optional<Bitmap> bitmap_;
  ScaleMode mode_ = ScaleMode::Zoom;
  std::optional<Color> background_;
  // The bitmap resampled to the size last drawn, kept until the size changes.
  UniqueBitmap scaled_;
  Size scaledSize_;
};

}  // namespace gui
