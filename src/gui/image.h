#pragma once
// Images decoded from PNG, and bitmaps: images tied to the DPI they were made for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/handles.h"
#include "gui/result.h"

namespace gui {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Decodes with WIC; nothing for data that is not a readable image.
std::optional<Image> DecodePNG(const uint8_t* data, size_t size);

// Resamples 4-byte pixels to another size: area average when shrinking, linear when
// growing. Every channel is treated alike, so premultiplied pixels stay premultiplied.
std::vector<uint8_t> ResamplePixels(const uint8_t* pixels, int width, int height, int newWidth,
                                    int newHeight);

// Pixels meant for a DPI: a bitmap of w x h pixels for 192 DPI measures w/2 x h/2 layout
// units. Held premultiplied, ready for AlphaBlend.
class Bitmap {
 public:
  static Bitmap FromImage(const Image& image, int dpi);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  int dpi() const { return dpi_; }
  double layoutWidth() const { return width_ * 96.0 / dpi_; }
  double layoutHeight() const { return height_ * 96.0 / dpi_; }
  // Premultiplied BGRA rows, top to bottom.
  const std::vector<uint8_t>& pixels() const { return bgra_; }
  bool opaque() const { return opaque_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int dpi_ = 96;
  bool opaque_ = true;
  std::vector<uint8_t> bgra_;
};

// A 32-bit top-down DIB section holding premultiplied BGRA pixels.
[[nodiscard]] Result<UniqueBitmap> CreateDibSection(int width, int height, const uint8_t* bgra);

// An icon of size x size pixels from an image (resampled to fit).
[[nodiscard]] Result<UniqueIcon> CreateIconFromImage(const Image& image, int size);

}  // namespace gui
