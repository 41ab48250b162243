#include "app/strip.h"

gui::Image makeStripImage() {
  constexpr int kWidth = 600, kHeight = 4;
  gui::Image img{kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight * 4)};
  for (int i = 0; i < kWidth; ++i) {
    const double t = i / 599.0;
    const uint8_t px[4] = {static_cast<uint8_t>(230 * t), static_cast<uint8_t>(98 - 73 * t),
                           static_cast<uint8_t>(226 - 186 * t), 255};
    for (int y = 0; y < kHeight; ++y) {
      std::copy(px, px + 4, img.rgba.begin() + (y * kWidth + i) * 4);
    }
  }
  return img;
}
