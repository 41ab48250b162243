// The loudness tags' readers and writers on any bytes: they never crash, the
// changes they plan lie in order inside the file, a LAME frame keeps its
// length, and what they write reads again.
#include <cmath>
#include <limits>
#include <string>

#include "engine/tags/loudness_tags.h"
#include "fuzz_input.h"

using namespace sonarelo;

namespace {

std::optional<std::vector<tags::Splice>> plan(std::string_view file, double dB) {
  return tags::planMp3(
      file.size(),
      [&](std::uint64_t at, std::size_t n, std::string& out) {
        if (at > file.size() || n > file.size() - at) return false;
        out = file.substr(static_cast<std::size_t>(at), n);
        return true;
      },
      dB);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the gain: -64..63 half dB, or silence.
  const double dB = data[0] == 0x80 ? -std::numeric_limits<double>::infinity()
                                    : static_cast<std::int8_t>(data[0]) / 2.0;
  const std::string_view bytes = fuzz::text(data + 1, size - 1);

  const auto splices = plan(bytes, dB);
  FUZZ_CHECK(splices.has_value());
  std::uint64_t end = 0;
  for (const tags::Splice& s : *splices) {
    FUZZ_CHECK(s.at >= end && s.length > 0 && s.at + s.length <= bytes.size());
    end = s.at + s.length;
  }
  const std::string out = tags::applySplices(bytes, *splices);
  FUZZ_CHECK(plan(out, dB).has_value());

  // Each rewriter on the bytes as its own kind of tag.
  if (const auto id3 = tags::rewriteId3v2(bytes, dB)) (void)tags::rewriteId3v2(*id3, dB);
  if (const auto ape = tags::rewriteApe(bytes, dB)) (void)tags::rewriteApe(*ape, dB);
  if (const auto lame = tags::rewriteLameFrame(bytes, dB)) {
    FUZZ_CHECK(lame->size() == bytes.size());
    (void)tags::rewriteLameFrame(*lame, dB);
  }
  (void)tags::rewriteItunNorm(bytes, dB);
  (void)tags::parseGain(bytes);
  (void)tags::parsePeak(bytes);
  return 0;
}
