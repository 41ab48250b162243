#pragma once
// Bits of an access unit, most significant first. Reading past the end gives
// zeros and marks the reader overrun, so a parse checks once, at its end.
#include <cstdint>
#include <span>

namespace sonarelo::aac {

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next n bits (n <= 32).
  std::uint32_t read(int n) {
    const std::uint32_t v = peek(n);
    skip(static_cast<std::uint32_t>(n));
    return v;
  }
  std::uint32_t peek(int n) const {
    std::uint32_t v = 0;
    std::uint64_t at = pos_;
    for (int i = 0; i < n; ++i, ++at) {
      const std::uint32_t bit =
          at < total() ? (bytes_[static_cast<std::size_t>(at >> 3)] >> (7 - (at & 7))) & 1u : 0u;
      v = (v << 1) | bit;
    }
    return v;
  }
  void skip(std::uint64_t n) {
    pos_ += n;
    if (pos_ > total()) overrun_ = true;
  }
  void alignToByte() { skip((8 - (pos_ & 7)) & 7); }

  std::uint32_t position() const { return static_cast<std::uint32_t>(pos_); }
  std::uint64_t left() const { return pos_ < total() ? total() - pos_ : 0; }
  bool overrun() const { return overrun_; }

 private:
  std::uint64_t total() const { return std::uint64_t{bytes_.size()} * 8; }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
  bool overrun_ = false;
};

// Writes value's low n bits at bit position at of bytes (which holds them).
inline void writeBits(std::span<std::uint8_t> bytes, std::uint32_t at, int n, std::uint32_t value) {
  for (int i = 0; i < n; ++i, ++at) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (at & 7));
    std::uint8_t& b = bytes[at >> 3];
    b = ((value >> (n - 1 - i)) & 1u) ? static_cast<std::uint8_t>(b | mask)
                                      : static_cast<std::uint8_t>(b & ~mask);
  }
}

}  // namespace sonarelo::aac
