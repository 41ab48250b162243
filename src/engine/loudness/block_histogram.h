#pragma once
// The loudness of a file's 400 ms gating blocks (one every 100 ms, as the
// meter's momentary values), counted by level: what gating the blocks of
// several files together needs, in a few hundred bytes a file instead of
// eight bytes a block.
//
// Levels are kept in steps of 0.1 LU, the meter's own printed resolution, so
// nothing of what the meter shows is lost; only blocks above the absolute
// gate (-70 LUFS) are kept, since no gating ever counts the others. The
// counts are held as compact bytes (each level as its distance from the
// previous one, then its count, both in 7-bit groups), shared by every copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sonarelo {

class BlockHistogram {
 public:
  // Levels are tenths of LU: from just above -70 LUFS up to +30 LUFS (a
  // louder block, of a floating-point file past full scale, counts as +30).
  static constexpr int kLowest = -699;
  static constexpr int kHighest = 300;
  static constexpr double kStep = 0.1;
  // The most bytes a histogram can take: every level held, each with a count
  // of up to five 7-bit groups.
  static constexpr std::size_t kMaxBytes = (kHighest - kLowest + 1) * (2 + 5);
  // No file has more blocks than this (some three years of audio).
  static constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 34;

  BlockHistogram() = default;

  // The histogram of blocks, each a loudness in LUFS; those at or below
  // -70 LUFS (and any that is not a number) are left out.
  static BlockHistogram of(std::span<const double> blocks);

  // The same blocks, every one raised by dB (lowered when negative).
  BlockHistogram raised(double dB) const;

  // Calls f(lufs, count) for each level held, from the lowest up.
  template <class F>
  void forEach(F&& f) const;

  bool empty() const { return !bins_ || bins_->empty(); }
  std::uint64_t blocks() const;
  // The bytes the counts take (the memory this histogram holds beyond its
  // own small fixed part).
  std::size_t bytes() const { return bins_ ? bins_->size() : 0; }

  // The stored form: the shift of every level in dB and the counts' bytes.
  double offset() const { return offset_; }
  std::string_view encoded() const { return bins_ ? std::string_view(*bins_) : std::string_view(); }
  // From the stored form; none when the bytes are not exactly what of and
  // raised make, or the offset is not a sane number of dB.
  static std::optional<BlockHistogram> decode(double offset, std::string_view bins);
  // Whether decode takes them.
  static bool wellFormed(double offset, std::string_view bins);

  friend bool operator==(const BlockHistogram& a, const BlockHistogram& b) {
    return a.offset_ == b.offset_ && a.encoded() == b.encoded();
  }

 private:
  // Reads one count of 7-bit groups at pos; false when malformed.
  static bool readNumber(std::string_view bytes, std::size_t& pos, std::uint64_t& v);

  std::shared_ptr<const std::string> bins_;
  double offset_ = 0;  // dB added to every level
};

template <class F>
void BlockHistogram::forEach(F&& f) const {
  const std::string_view b = encoded();
  std::size_t pos = 0;
  int level = kLowest - 1;
  while (pos < b.size()) {
    std::uint64_t gap = 0, count = 0;
    // Only well-formed bytes are ever held (of, raised and decode check).
    readNumber(b, pos, gap);
    readNumber(b, pos, count);
    level += static_cast<int>(gap);
    f(level * kStep + offset_, count);
  }
}

}  // namespace sonarelo
