#include "engine/loudness/block_histogram.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonarelo {

namespace {

constexpr std::size_t kLevels = BlockHistogram::kHighest - BlockHistogram::kLowest + 1;

void putNumber(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (v & 0x7f)));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

}  // namespace

bool BlockHistogram::readNumber(std::string_view bytes, std::size_t& pos, std::uint64_t& v) {
  v = 0;
  // Five groups hold 35 bits, more than any count or gap needs.
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= bytes.size()) return false;
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      // One way only to write a number: no needless last group of zeros.
      return shift == 0 || byte != 0;
    }
  }
  return false;
}

BlockHistogram BlockHistogram::of(std::span<const double> blocks) {
  std::vector<std::uint64_t> counts(kLevels, 0);
  for (const double b : blocks) {
    if (!(b > -70)) continue;
    const double tenths = std::min(std::round(b / kStep), static_cast<double>(kHighest));
    // A block just above -70 that rounds to -70.0 still counts, at the lowest level.
    const int level = std::max(static_cast<int>(tenths), kLowest);
    ++counts[static_cast<std::size_t>(level - kLowest)];
  }
  std::string bins;
  int previous = kLowest - 1;
  for (std::size_t k = 0; k < kLevels; ++k) {
    if (counts[k] == 0) continue;
    const int level = static_cast<int>(k) + kLowest;
    putNumber(bins, static_cast<std::uint64_t>(level - previous));
    putNumber(bins, std::min(counts[k], kMaxBlocks));
    previous = level;
  }
  BlockHistogram h;
  if (!bins.empty()) h.bins_ = std::make_shared<const std::string>(std::move(bins));
  return h;
}

BlockHistogram BlockHistogram::raised(double dB) const {
  BlockHistogram h = *this;
  h.offset_ += dB;
  return h;
}

std::uint64_t BlockHistogram::blocks() const {
  std::uint64_t n = 0;
  forEach([&](double, std::uint64_t count) { n += count; });
  return n;
}

bool BlockHistogram::wellFormed(double offset, std::string_view bins) {
  if (!std::isfinite(offset) || std::abs(offset) > 1000 || bins.size() > kMaxBytes) return false;
  std::size_t pos = 0;
  int level = kLowest - 1;
  while (pos < bins.size()) {
    std::uint64_t gap = 0, count = 0;
    if (!readNumber(bins, pos, gap) || !readNumber(bins, pos, count)) return false;
    if (gap == 0 || gap > static_cast<std::uint64_t>(kHighest - level)) return false;
    if (count == 0 || count > kMaxBlocks) return false;
    level += static_cast<int>(gap);
  }
  return true;
}

std::optional<BlockHistogram> BlockHistogram::decode(double offset, std::string_view bins) {
  if (!wellFormed(offset, bins)) return std::nullopt;
  BlockHistogram h;
  h.offset_ = offset;
  if (!bins.empty()) h.bins_ = std::make_shared<const std::string>(bins);
  return h;
}

}  // namespace sonarelo
