// FFmpeg's log of a measuring pass, as the program reads it: the meter's
// summary, its values every 100 ms, the sample rate, the
// length, the first stream's format and the decoder's counts. The log holds
// the file's name and tags, so any text can reach it.
#include <cmath>

#include "engine/loudness/measure.h"
#include "engine/loudness/meter_log.h"
#include "fuzz_input.h"

using namespace sonarelo;

namespace {

bool isPlainLayout(const std::string& layout) {
  for (char c : layout) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '(' ||
                    c == ')' || c == '+' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return !layout.empty();
}

void checkMeasure(const MeasureResult& r) {
  if (!r) {
    FUZZ_CHECK(!r.error().message.empty());
    return;
  }
  FUZZ_CHECK(*r != nullptr);
  const Measure& m = **r;
  FUZZ_CHECK(!std::isnan(m.I) && !std::isnan(m.TP) && !std::isnan(m.LRA));
  FUZZ_CHECK(m.Silent == (m.I < -69));
  FUZZ_CHECK(m.SampleRate > 0);
  FUZZ_CHECK(std::isfinite(m.Duration) && m.Duration >= 0);
  // The blocks are kept as the store reads them back.
  FUZZ_CHECK(BlockHistogram::decode(m.Blocks.offset(), m.Blocks.encoded()).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log = fuzz::text(data, size);
  checkMeasure(parseMeasure(log));
  checkMeasure(parseWholeMeasure(log, 44100));
  const double length = inputDuration(log);
  FUZZ_CHECK(std::isfinite(length) && length >= 0);
  if (const auto c = audioDecodeCounts(log)) FUZZ_CHECK(c->frames >= 0 && c->errors >= 0);
  if (const auto f = firstAudioFormat(log)) {
    FUZZ_CHECK(f->rate > 0);
    // What goes into the filter description can never add to it.
    FUZZ_CHECK(isPlainLayout(f->layout));
    const std::string filter = wholeMeterFilter(*f);
    FUZZ_CHECK(filter.find(',') == filter.rfind(','));
  }
  return 0;
}
