#include "gui/image_view.h"

#include <algorithm>
#include <cmath>

#include "gui/host.h"

namespace gui {

ImageView::ImageView(Host& parent) : Widget(parent) {}

Result<void> ImageView::create() {
  return createOwnWindow(L"gui.ImageView", L"", WS_CHILD | WS_VISIBLE, 0, parent()->hwnd(),
                         CS_HREDRAW | CS_VREDRAW);
}

void ImageView::setBitmap(Bitmap bitmap) {
  bitmap_ = std::move(bitmap);
  scaled_.reset();
  invalidate();
  requestLayout();
}

void ImageView::clearBitmap() {
  bitmap_.reset();
  scaled_.reset();
  invalidate();
  requestLayout();
}

void ImageView::setScaleMode(ScaleMode mode) {
  mode_ = mode;
  invalidate();
}

void ImageView::setBackground(std::optional<Color> color) {
  background_ = color;
  invalidate();
}

void ImageView::invalidate() {
  if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
}

SizeHints ImageView::naturalHints() {
  if (!bitmap_) return SizeHints{};
  const Size size{toPixels(bitmap_->layoutWidth()), toPixels(bitmap_->layoutHeight())};
  return SizeHints{size, size, {kUnlimited, kUnlimited}};
}

Rect ImageView::imageRect(Size client) const {
  if (!bitmap_ || bitmap_->pixelWidth() == 0 || bitmap_->pixelHeight() == 0) return Rect{};
  if (mode_ == ScaleMode::Stretch) return Rect{0, 0, client.width, client.height};
  const double scale = std::min(static_cast<double>(client.width) / bitmap_->pixelWidth(),
                                static_cast<double>(client.height) / bitmap_->pixelHeight());
  const int width = static_cast<int>(std::lround(bitmap_->pixelWidth() * scale));
  const int height = static_cast<int>(std::lround(bitmap_->pixelHeight() * scale));
  return Rect{(client.width - width) / 2, (client.height - height) / 2, width, height};
}

void ImageView::paint(HDC target) {
  RECT client{};
  GetClientRect(hwnd(), &client);
  const Size size{client.right, client.bottom};
  if (size.width <= 0 || size.height <= 0) return;

  // Drawn off screen first, then copied in one go: no flicker.
  UniqueMemoryDc dc(CreateCompatibleDC(target));
  UniqueBitmap canvas(CreateCompatibleBitmap(target, size.width, size.height));
  if (!dc || !canvas) return;
  SelectedObject canvasSelected(dc.get(), canvas.get());

  UniqueBrush own(background_ ? CreateSolidBrush(ToColorRef(*background_)) : nullptr);
  FillRect(dc.get(), &client, own ? own.get() : parent()->backgroundBrush());

  const Rect place = imageRect(size);
  if (bitmap_ && place.width > 0 && place.height > 0) {
    const Size wanted{place.width, place.height};
    if (!scaled_ || scaledSize_ != wanted) {
      scaled_.reset();
      const std::vector<uint8_t> resized =
          ResamplePixels(bitmap_->pixels().data(), bitmap_->pixelWidth(), bitmap_->pixelHeight(),
                         wanted.width, wanted.height);
      if (auto made = CreateDibSection(wanted.width, wanted.height, resized.data())) {
        scaled_ = std::move(*made);
        scaledSize_ = wanted;
      }
    }
    // Without a memory DC for the picture the background alone is shown.
    if (const UniqueMemoryDc source(scaled_ ? CreateCompatibleDC(target) : nullptr); source) {
      const SelectedObject sourceSelected(source.get(), scaled_.get());
      if (bitmap_->opaque()) {
        BitBlt(dc.get(), place.x, place.y, place.width, place.height, source.get(), 0, 0, SRCCOPY);
      } else {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc.get(), place.x, place.y, place.width, place.height, source.get(), 0, 0,
                      place.width, place.height, blend);
      }
    }
  }
  BitBlt(target, 0, 0, size.width, size.height, dc.get(), 0, 0, SRCCOPY);
}

LRESULT ImageView::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
      const PaintDc dc(hwnd());
      paint(dc.get());
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 0;
    default:
      break;
  }
  return Widget::onMessage(message, wParam, lParam);
}

}  // namespace gui
