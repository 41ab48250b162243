#include "gui/image.h"

#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "gui/com_scope.h"

namespace gui {
namespace {

// Source taps for one output pixel along one axis.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Taps> AxisTaps(int from, int to) {
  std::vector<Taps> taps(static_cast<size_t>(to));
  const double scale = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    Taps& tap = taps[static_cast<size_t>(i)];
    if (scale > 1) {
      // Shrinking: average the source pixels the output pixel covers, by coverage.
      const double start = i * scale;
      const double end = start + scale;
      tap.first = static_cast<int>(std::floor(start));
      const int last = std::min(static_cast<int>(std::ceil(end)), from);
      for (int s = tap.first; s < last; ++s) {
        const double cover = std::min<double>(end, s + 1) - std::max<double>(start, s);
        tap.weights.push_back(static_cast<float>(cover / scale));
      }
    } else {
      // Growing: linear between the two nearest source pixels.
      const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, from - 1.0);
      tap.first = static_cast<int>(std::floor(centre));
      const double t = centre - tap.first;
      tap.weights.push_back(static_cast<float>(1 - t));
      if (tap.first + 1 < from) tap.weights.push_back(static_cast<float>(t));
    }
  }
  return taps;
}

uint8_t ToByte(float value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Straight RGBA to premultiplied BGRA, or back.
std::vector<uint8_t> Premultiply(const Image& image) {
  std::vector<uint8_t> out(image.rgba.size());
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    out[i + 0] = static_cast<uint8_t>((image.rgba[i + 2] * a + 127) / 255);
    out[i + 1] = static_cast<uint8_t>((image.rgba[i + 1] * a + 127) / 255);
    out[i + 2] = static_cast<uint8_t>((image.rgba[i + 0] * a + 127) / 255);
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

void UnpremultiplyInPlace(std::vector<uint8_t>& bgra) {
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      bgra[i + c] = static_cast<uint8_t>(std::min(255u, (bgra[i + c] * 255 + a / 2) / a));
    }
  }
}

bool Valid(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

}  // namespace

std::optional<Image> DecodePNG(const uint8_t* data, size_t size) {
  if (!data || size == 0 || size > UINT_MAX) return std::nullopt;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put())))) {
    return std::nullopt;
  }
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.put()))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return std::nullopt;
  // The factory's own converter: WICConvertBitmapSource would make the program
  // import windowscodecs.dll, which is not one of the KnownDLLs.
  ComPtr<IWICFormatConverter> converted;
  if (FAILED(factory->CreateFormatConverter(converted.put())) ||
      FAILED(converted->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  UINT width = 0;
  UINT height = 0;
  if (FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0 || width > 32768 ||
      height > 32768) {
    return std::nullopt;
  }
  Image image{static_cast<int>(width), static_cast<int>(height),
              std::vector<uint8_t>(size_t{width} * height * 4)};
  if (FAILED(converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                                   image.rgba.data()))) {
    return std::nullopt;
  }
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
  return image;
}

std::vector<uint8_t> ResamplePixels(const uint8_t* pixels, int width, int height, int newWidth,
                                    int newHeight) {
  if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0) return {};
  const size_t w = static_cast<size_t>(width);
  const size_t nw = static_cast<size_t>(newWidth);
  if (width == newWidth && height == newHeight) {
    return std::vector<uint8_t>(pixels, pixels + w * static_cast<size_t>(height) * 4);
  }
  // Across first (source rows), then down.
  const std::vector<Taps> across = AxisTaps(width, newWidth);
  std::vector<float> rows(nw * static_cast<size_t>(height) * 4);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    for (size_t x = 0; x < nw; ++x) {
      const Taps& tap = across[x];
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const uint8_t* p = pixels + (y * w + static_cast<size_t>(tap.first) + k) * 4;
        for (size_t c = 0; c < 4; ++c) sum[c] += p[c] * tap.weights[k];
      }
      std::copy_n(sum, 4, &rows[(y * nw + x) * 4]);
    }
  }
  const std::vector<Taps> down = AxisTaps(height, newHeight);
  std::vector<uint8_t> out(nw * static_cast<size_t>(newHeight) * 4);
  for (size_t y = 0; y < static_cast<size_t>(newHeight); ++y) {
    const Taps& tap = down[y];
    for (size_t x = 0; x < nw; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const float* p = &rows[((static_cast<size_t>(tap.first) + k) * nw + x) * 4];
        for (size_t c = 0; c < 4; ++c) sum[c] += p[c] * tap.weights[k];
      }
      for (size_t c = 0; c < 4; ++c) out[(y * nw + x) * 4 + c] = ToByte(sum[c]);
    }
  }
  return out;
}

Bitmap Bitmap::FromImage(const Image& image, int dpi) {
  Bitmap bitmap;
  bitmap.dpi_ = dpi > 0 ? dpi : 96;
  if (!Valid(image)) return bitmap;
  bitmap.width_ = image.width;
  bitmap.height_ = image.height;
  bitmap.bgra_ = Premultiply(image);
  for (size_t i = 3; i < image.rgba.size(); i += 4) {
    if (image.rgba[i] != 255) {
      bitmap.opaque_ = false;
      break;
    }
  }
  return bitmap;
}

Result<UniqueBitmap> CreateDibSection(int width, int height, const uint8_t* bgra) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return std::unexpected(LastErrorText("CreateDIBSection"));
  GdiFlush();
  if (bgra) std::memcpy(bits, bgra, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return bitmap;
}

Result<UniqueIcon> CreateIconFromImage(const Image& image, int size) {
  if (!Valid(image) || size <= 0) return sonarelo::fail("no image for the icon");
  const std::vector<uint8_t> premultiplied = Premultiply(image);
  // Icons take straight alpha; resample premultiplied to keep edges clean, then undo.
  std::vector<uint8_t> pixels =
      ResamplePixels(premultiplied.data(), image.width, image.height, size, size);
  UnpremultiplyInPlace(pixels);
  auto color = CreateDibSection(size, size, pixels.data());
  if (!color) return std::unexpected(color.error());
  const std::vector<uint8_t> zeros(static_cast<size_t>((size + 15) / 16 * 2) * size, 0);
  UniqueBitmap mask(CreateBitmap(size, size, 1, 1, zeros.data()));
  if (!mask) return std::unexpected(LastErrorText("CreateBitmap"));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color->get();
  if (HICON icon = CreateIconIndirect(&info)) return UniqueIcon(icon);
  return std::unexpected(LastErrorText("CreateIconIndirect"));
}

}  // namespace gui
