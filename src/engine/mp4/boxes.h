#pragma once
// The boxes of ISO/IEC 14496-12 inside a buffer: what both the audio's
// reader and the tags' copier walk.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sonarelo::mp4 {

// The largest movie box (or fragment's) read whole: a long film's tables
// take a few megabytes.
inline constexpr std::uint64_t kMostHeaderBytes = 256u << 20;

struct Box {
  std::string_view type;
  std::size_t at = 0;     // the header's first byte
  std::size_t start = 0;  // the payload's first byte
  std::size_t end = 0;    // one past its last
};

// The big-endian number of n bytes at s[at].
inline std::uint64_t be(std::string_view s, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

// The boxes that fill s[from, to), or none when they do not fill it exactly
// (a size of 0 runs to `to`; a size of 1 is followed by a 64-bit one).
inline std::optional<std::vector<Box>> boxesIn(std::string_view s, std::size_t from,
                                               std::size_t to) {
  std::vector<Box> boxes;
  for (std::size_t at = from; at < to;) {
    if (to - at < 8) return std::nullopt;
    std::uint64_t size = be(s, at, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (to - at < 16) return std::nullopt;
      size = be(s, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < header || size > to - at) return std::nullopt;
    boxes.push_back({s.substr(at + 4, 4), at, at + header, at + static_cast<std::size_t>(size)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

}  // namespace sonarelo::mp4
