#pragma once
// The four bytes that open every MPEG audio frame, what they say about the
// frame (its length, where a Layer III frame's side information lies) and the
// frame's CRC-16.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sonarelo::mp3 {

enum class Version { Mpeg1, Mpeg2, Mpeg25 };

struct FrameHeader {
  Version version = Version::Mpeg1;
  int layer = 3;         // 1, 2 or 3
  bool crc = false;      // a CRC-16 follows the header (protection bit 0)
  int bitrateIndex = 0;  // 0: free format
  int sampleRate = 0;    // Hz
  bool padding = false;
  bool mono = false;  // channel mode 3 (single channel)

  // What tells one stream from another: a run of frames keeps these.
  bool sameStream(const FrameHeader& o) const {
    return version == o.version && layer == o.layer && sampleRate == o.sampleRate;
  }
  // The frame's length in bytes from its bitrate; none for free format.
  std::optional<std::size_t> length() const;
  // Granules per frame in Layer III: two in MPEG-1, one in MPEG-2 and 2.5.
  int granules() const { return version == Version::Mpeg1 ? 2 : 1; }
  int channels() const { return mono ? 1 : 2; }
  // Layer III side information: its length, and its offset in the frame.
  std::size_t sideInfoLength() const;
  std::size_t sideInfoOffset() const { return crc ? 6 : 4; }
  // The bit offset of global_gain inside the side information, for one
  // granule and channel.
  std::size_t globalGainBit(int granule, int channel) const;
};

// The header at the start of bytes (at least four of them); none when they
// are no valid header (no sync, a reserved version, layer, bitrate or sample
// rate; the emphasis is not looked at).
std::optional<FrameHeader> parseHeader(std::span<const std::uint8_t> bytes);

// CRC-16 with polynomial 0x8005, from state crc, over the bits of bytes
// (most significant first).
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

// The CRC a protected Layer III frame should carry: over the header's last
// two bytes and the side information. frame holds at least the header, the
// CRC and the side information.
std::uint16_t layer3Crc(std::span<const std::uint8_t> frame, const FrameHeader& h);

}  // namespace sonarelo::mp3
