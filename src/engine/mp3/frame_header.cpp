#include "engine/mp3/frame_header.h"

namespace sonarelo::mp3 {

namespace {

// kb/s by bitrate index (1..14) for MPEG-1 layers I, II, III and for MPEG-2
// and 2.5 layer I, then layers II and III (which share one table).
constexpr int kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

std::optional<FrameHeader> parseHeader(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  FrameHeader h;
  switch ((b[1] >> 3) & 3) {
    case 0:
      h.version = Version::Mpeg25;
      break;
    case 2:
      h.version = Version::Mpeg2;
      break;
    case 3:
      h.version = Version::Mpeg1;
      break;
    default:
      return std::nullopt;
  }
  const int layerBits = (b[1] >> 1) & 3;
  if (layerBits == 0) return std::nullopt;
  h.layer = 4 - layerBits;
  h.crc = (b[1] & 1) == 0;
  h.bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  // The reserved emphasis value is no reason to skip a frame: decoders play it.
  if (h.bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
  h.sampleRate = kSampleRates[static_cast<int>(h.version)][rateIndex];
  h.padding = (b[2] & 2) != 0;
  h.mono = (b[3] >> 6) == 3;
  return h;
}

std::optional<std::size_t> FrameHeader::length() const {
  if (bitrateIndex == 0) return std::nullopt;
  const bool mpeg1 = version == Version::Mpeg1;
  const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
  const std::size_t bps = static_cast<std::size_t>(kBitrates[table][bitrateIndex]) * 1000;
  const std::size_t rate = static_cast<std::size_t>(sampleRate);
  if (layer == 1) return (12 * bps / rate + (padding ? 1 : 0)) * 4;
  const std::size_t perSecond = (layer == 3 && !mpeg1) ? 72 : 144;
  return perSecond * bps / rate + (padding ? 1 : 0);
}

std::size_t FrameHeader::sideInfoLength() const {
  if (version == Version::Mpeg1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

std::size_t FrameHeader::globalGainBit(int granule, int channel) const {
  const std::size_t gc = static_cast<std::size_t>(granule * channels() + channel);
  // Before the granules: main_data_begin, private bits and (MPEG-1) scfsi.
  // Each granule and channel then holds part2_3_length (12 bits) and
  // big_values (9) before global_gain.
  if (version == Version::Mpeg1) return 9 + (mono ? 5 : 3) + 4 * channels() + gc * 59 + 21;
  return 8 + (mono ? 1 : 2) + gc * 63 + 21;
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (const std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) & 1) != ((byte >> bit) & 1);
      crc = static_cast<std::uint16_t>(crc << 1);
      if (top) crc ^= 0x8005;
    }
  }
  return crc;
}

std::uint16_t layer3Crc(std::span<const std::uint8_t> frame, const FrameHeader& h) {
  const std::uint16_t crc = crc16(frame.subspan(2, 2));
  return crc16(frame.subspan(h.sideInfoOffset(), h.sideInfoLength()), crc);
}

}  // namespace sonarelo::mp3
