// Images: PNG decoding, resampling, bitmaps sized for their DPI, and the image view.
#include "gui/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gui/box.h"
#include "gui/image_view.h"
#include "support/gui_test.h"

namespace {

using gui_test::Made;
using gui_test::Rgb;

// 3 x 2 pixels, 8-bit RGBA: red, green, half-transparent blue / white, black, clear.
const std::vector<uint8_t> kPng{
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x9D, 0x74, 0x66, 0x1A, 0x00, 0x00, 0x00, 0x1A, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x0C, 0x19, 0xFE, 0x37, 0x30, 0xFC, 0x07,
    0x02, 0x06, 0x90, 0x00, 0x10, 0x00, 0x00, 0x99, 0x87, 0x0A, 0x77, 0x95, 0x00, 0x12,
    0xDF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

TEST(DecodePNG, GivesStraightRgbaRowsTopDown) {
  const auto image = gui::DecodePNG(kPng.data(), kPng.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  // Three pixels of four bytes make a row of 12, and the second row follows without padding. The
  // half-transparent blue stays at 255 beside its alpha of 128; premultiplied it would read 128.
  const std::vector<uint8_t> expected{255, 0,   0,   255, 0, 255, 0, 255, 0, 0, 255, 128,
                                      255, 255, 255, 255, 0, 0,   0, 255, 0, 0, 0,   0};
  EXPECT_EQ(image->rgba, expected);
}

TEST(DecodePNG, RejectsWhatIsNotAnImage) {
  const std::vector<uint8_t> text{'n', 'o', ' ', 'p', 'n', 'g'};
  // The first 40 bytes start like a real PNG and then stop, so a good beginning alone must not be
  // accepted.
  const std::vector<uint8_t> cut(kPng.begin(), kPng.begin() + 40);
  EXPECT_FALSE(gui::DecodePNG(text.data(), text.size()));
  EXPECT_FALSE(gui::DecodePNG(cut.data(), cut.size()));
  EXPECT_FALSE(gui::DecodePNG(nullptr, 0));
}

TEST(Bitmap, MeasuresLayoutUnitsForItsDpiAndHoldsPremultipliedPixels) {
  // The odd width gives a fractional result: 251 pixels at 192 DPI are 251 * 96 / 192 = 125.5
  // layout units, which must not be rounded to a whole number.
  const gui::Image large{251, 192, std::vector<uint8_t>(251 * 192 * 4, 255)};
  const gui::Bitmap bitmap = gui::Bitmap::FromImage(large, 192);
  EXPECT_EQ(bitmap.pixelWidth(), 251);
  EXPECT_DOUBLE_EQ(bitmap.layoutWidth(), 125.5);
  EXPECT_DOUBLE_EQ(bitmap.layoutHeight(), 96);

  const auto image = gui::DecodePNG(kPng.data(), kPng.size());
  ASSERT_TRUE(image);
  const gui::Bitmap small = gui::Bitmap::FromImage(*image, 96);
  EXPECT_FALSE(small.opaque());
  // BGRA, premultiplied: the half-transparent blue and the clear pixel.
  const std::vector<uint8_t> blue(small.pixels().begin() + 8, small.pixels().begin() + 12);
  // Offsets are the pixel index times four: blue is pixel 2, at byte 8, and the clear one is pixel
  // 5, at byte 20.
  const std::vector<uint8_t> clear(small.pixels().begin() + 20, small.pixels().begin() + 24);
  // Blue comes first in this order, and 255 * 128 / 255 leaves 128. Red and green stay 0 and the
  // alpha is kept.
  EXPECT_EQ(blue, (std::vector<uint8_t>{128, 0, 0, 128}));
  EXPECT_EQ(clear, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ResamplePixels, KeepsFlatColourAndAveragesWhenShrinking) {
  // With every byte equal, the weights for a pixel must add up to exactly one, or the output
  // drifts away from 77. The sizes shrink, grow, collapse to one pixel, and grow one axis while
  // shrinking the other.
  const std::vector<uint8_t> flat(7 * 5 * 4, 77);
  const struct {
    int width;
    int height;
  } sizes[] = {{3, 2}, {14, 11}, {1, 1}, {20, 1}};
  for (const auto& size : sizes) {
    const auto out = gui::ResamplePixels(flat.data(), 7, 5, size.width, size.height);
    ASSERT_EQ(out.size(), static_cast<size_t>(size.width * size.height * 4));
    for (uint8_t value : out) ASSERT_EQ(value, 77) << size.width << "x" << size.height;
  }
  const std::vector<uint8_t> pair{0, 0, 0, 0, 255, 255, 255, 255};
  // The mean of 0 and 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(gui::ResamplePixels(pair.data(), 2, 1, 1, 1), (std::vector<uint8_t>(4, 128)));
  // Growing keeps the ends and moves evenly between them.
  const auto grown = gui::ResamplePixels(pair.data(), 2, 1, 4, 1);
  EXPECT_EQ(grown[0], 0);
  EXPECT_EQ(grown[12], 255);
  // Bytes 0, 4, 8 and 12 are the first channels of the four pixels. The two in the middle must
  // rise and not just repeat the ends.
  EXPECT_LT(grown[4], grown[8]);
}

TEST(ImageView, NaturalSizeIsTheBitmapsLayoutSize) {
  auto window = gui_test::MakeWindow();
  auto& view = Made(window->layout().addImageView());
  view.setBitmap(gui::Bitmap::FromImage({251, 192, std::vector<uint8_t>(251 * 192 * 4, 255)}, 192));
  // The bitmap is made for 192 DPI and the hint is in the window's pixels, so 251 pixels become
  // 125.5 units and then whatever that is at the window's own DPI.
  EXPECT_EQ(view.sizeHints().pref, (gui::Size{window->toPixels(125.5), window->toPixels(96)}));
}

TEST(ImageView, ZoomFitsAndCentresStretchFills) {
  auto window = gui_test::MakeWindow();
  auto& view = Made(window->layout().addImageView());
  // A square view for an image twice as wide as high: zoomed it covers 100 x 50 units and leaves a
  // band of 25 above and below, while stretched it covers everything.
  view.setFixedSize(100, 100);
  view.setBackground(gui::Color{0, 0, 200});
  std::vector<uint8_t> red;
  for (int i = 0; i < 4 * 2; ++i) red.insert(red.end(), {255, 0, 0, 255});
  view.setBitmap(gui::Bitmap::FromImage({4, 2, red}, window->dpi()));
  window->layoutNow();
  const struct {
    gui::ScaleMode mode;
    uint32_t top;  // a pixel near the top edge, middle column
  } cases[] = {{gui::ScaleMode::Zoom, Rgb(0, 0, 200)}, {gui::ScaleMode::Stretch, Rgb(255, 0, 0)}};
  for (const auto& c : cases) {
    view.setScaleMode(c.mode);
    // Captured straight after the mode changes, with no new layout in between, so the mode has to
    // take effect on drawing alone.
    const gui_test::Capture capture = gui_test::CaptureClient(view.hwnd());
    ASSERT_EQ(capture.width, window->toPixels(100));
    // The middle is red in both modes, which for Zoom shows that the image is centred and not
    // placed at the top.
    EXPECT_EQ(capture.at(capture.width / 2, capture.height / 2), Rgb(255, 0, 0));
    // Row 2 lies in the empty band when zoomed and shows the view's background; stretched, the
    // image reaches it.
    EXPECT_EQ(capture.at(capture.width / 2, 2), c.top);
  }
}

}  // namespace
