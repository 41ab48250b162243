#include "engine/loudness/measure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/loudness/meter_log.h"

namespace sonarelo {

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The sample rate from the first "Audio:" line that shows one: what
// "Audio:.*?(\d{4,6}) Hz" would match, "." stopping at a line feed or a
// carriage return. Read by hand, in one pass: a regular expression takes
// stack in proportion to the line, and a long line would overflow it.
bool findSampleRate(std::string_view text, std::int64_t& rate) {
  static constexpr std::string_view kMark = "Audio:";
  size_t pos = 0;
  while ((pos = text.find(kMark, pos)) != std::string_view::npos) {
    pos += kMark.size();
    size_t eol = text.find_first_of("\n\r", pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    // The leftmost match ends at the first " Hz" with at least four digits
    // right before it (of a longer run, the last six are the rate). Digits
    // that read as 0 are no rate: the search goes on past them.
    for (size_t hz = line.find(" Hz"); hz != std::string_view::npos;
         hz = line.find(" Hz", hz + 1)) {
      size_t start = hz;
      while (start > 0 && hz - start < 6 && isDigit(line[start - 1])) --start;
      if (hz - start >= 4) {
        std::int64_t v = 0;
        std::from_chars(line.data() + start, line.data() + hz, v);
        if (v > 0) {
          rate = v;
          return true;
        }
      }
    }
    // A later mark on this line would find only what this one found: none.
    pos = eol;
  }
  return false;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the contexts FFmpeg puts before its own messages, such as
// "[ebur128 @ 0x5641e544bc80] [Eval @ 0x7fff80b35fc0] " (Windows builds print
// the address without "0x"); 0 when the line has none.
size_t contextLength(std::string_view line) {
  size_t len = 0;
  for (;;) {
    const std::string_view rest = line.substr(len);
    if (!rest.starts_with('[')) return len;
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return len;
    const size_t at = rest.rfind(" @ ", close);
    if (at == std::string_view::npos || at < 2) return len;
    std::string_view address = rest.substr(at + 3, close - at - 3);
    if (address.starts_with("0x")) address.remove_prefix(2);
    if (address.empty() || !std::ranges::all_of(address, isHex) ||
        rest.substr(close + 1, 1) != " ") {
      return len;
    }
    len += close + 2;
  }
}

// Marks of an FFmpeg that could not even set the meter up (an FFmpeg older
// than the command line needs rejects an option of the filter). Such an
// FFmpeg still prints a summary when it tears the filter down, with made-up
// values: taking it for a measurement would level every file by -14 dB.
// Only FFmpeg's own lines count (a mark first, maybe after its contexts): the
// log also shows the file's name and tags, which may hold the same words.
bool meterFailed(std::string_view text) {
  static constexpr std::string_view kMarks[] = {
      "Error initializing filter", "Error reinitializing filters",
      "Error applying option",     "Error parsing a filter description",
      "Error configuring filter",  "Error initializing complex filters"};
  for (size_t start = 0; start < text.size();) {
    size_t eol = text.find('\n', start);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(start, eol - start);
    line.remove_prefix(contextLength(line));
    for (const std::string_view mark : kMarks) {
      if (line.starts_with(mark)) return true;
    }
    start = eol + 1;
  }
  return false;
}

}  // namespace

double parseDB(std::string_view text) {
  if (text.find("inf") != std::string_view::npos) return kMinusInf;
  double v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    return (!text.empty() && text.front() == '-') ? kMinusInf
                                                  : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || ptr != last) return 0;
  return v;
}

namespace {

constexpr const char* kUnreadable = "no se pudo leer el archivo";

// The error of a log without a summary of the meter: the file has no audio,
// or FFmpeg could not read it.
Error withoutSummary(std::string_view text) {
  if (text.find("matches no streams") != std::string_view::npos ||
      text.find("does not contain any stream") != std::string_view::npos) {
    return Error("sin pista de audio");
  }
  return Error(kUnreadable);
}

// The seconds of audio measured: the meter's own latest time where it shows
// its values every 100 ms, and otherwise the length FFmpeg gives the input
// (for joined MP3s only an estimate from the first piece's bit rate).
double durationOf(const MeterLog& log, std::string_view text) {
  return log.lastTime > 0 ? log.lastTime : inputDuration(text);
}

// True when FFmpeg's decoder rejected most of the input's audio packets (a
// free-format MP3, which FFmpeg cannot decode): what it measured is the odd
// frame it could make out of them, not the file's sound.
bool mostlyUndecoded(std::string_view text) {
  const std::optional<DecodeCounts> c = audioDecodeCounts(text);
  return c && c->errors > c->frames;
}

}  // namespace

MeasureResult parseMeasure(std::string_view text) {
  const MeterLog log = readMeterLog(text);
  if (log.summaryLines == 0) return std::unexpected(withoutSummary(text));
  if (meterFailed(text)) return fail("medición inválida");
  if (mostlyUndecoded(text)) return fail(kUnreadable);
  if (log.summaryLines > 1) return fail(kFormatChanges, ErrorKind::FormatChanges);
  const MeterSummary& s = log.summaries.front();
  if (!s.I) return fail("medición inválida");

  Measure r;
  r.I = *s.I;
  r.TP = s.TP;
  r.LRA = s.LRA;
  r.Thresh = 0;
  r.SampleRate = 44100;
  r.Silent = r.I < -69;
  r.Duration = durationOf(log, text);
  r.Format = inputFormat(text);
  r.Blocks = BlockHistogram::of(log.pieces.front().momentary);
  findSampleRate(text, r.SampleRate);
  return std::make_shared<const Measure>(r);
}

MeasureResult parseWholeMeasure(std::string_view text, std::int64_t rate) {
  const MeterLog log = readMeterLog(text);
  if (log.summaryLines == 0) return std::unexpected(withoutSummary(text));
  if (meterFailed(text)) return fail("medición inválida");
  const std::optional<double> I = gatedLoudness(log.pieces);
  if (!I) return fail(kFormatChanges, ErrorKind::FormatChanges);

  Measure r;
  r.I = *I;
  r.TP = kMinusInf;
  // The highest peak of every piece the meter saw, however short: a burst of
  // garbage decoded at the end of a damaged file counts. A meter that FFmpeg
  // started again before its first 100 ms (a piece of a frame or two between
  // two changes) was given none of its audio, and prints a made-up peak of
  // 0 dBFS; the last meter is given all of its piece when the input ends.
  for (size_t k = 0; k < log.summaries.size(); ++k) {
    const bool last = k + 1 == log.summaries.size();
    if (last || !log.pieces[k].momentary.empty()) r.TP = std::max(r.TP, log.summaries[k].TP);
  }
  r.LRA = loudnessRange(log.pieces);
  r.Thresh = 0;
  r.SampleRate = rate;
  r.Silent = r.I < -69;
  r.Duration = durationOf(log, text);
  r.Format = inputFormat(text);
  r.Blocks = BlockHistogram::of(gatingBlocks(log.pieces));
  return std::make_shared<const Measure>(r);
}

std::vector<std::string> measureArgs(const std::string& path, const std::string& filter) {
  // Read as a file, by the two demuxers the program needs (as in encodeArgs).
  std::vector<std::string> args = {"-hide_banner", "-nostats"};
  // The first pass runs verbose: FFmpeg then ends its log with how many of
  // the audio's packets it decoded and how many it rejected.
  if (filter == kMeterFilter) args.insert(args.end(), {"-v", "verbose"});
  args.insert(args.end(),
              {"-protocol_whitelist", "file", "-format_whitelist", "mp3,mov", "-i", path, "-vn",
               "-sn", "-dn", "-map", "0:a:0", "-af", filter, "-f", "null", "-"});
  return args;
}

std::string wholeMeterFilter(const AudioFormat& f) {
  return "aformat=sample_rates=" + std::to_string(f.rate) + ":channel_layouts=" + f.layout +
         ",ebur128=peak=true:framelog=info";
}

MeasureResult measureFile(const std::string& ffmpeg, const std::string& path) {
  const std::optional<std::string> name = fileArgument(path);
  if (!name) return fail(kNameFFmpegCannotOpen);
  const std::string& input = *name;
  const RunResult r = runRetryingStall(ffmpeg, measureArgs(input));
  if (endedEarly(r)) return std::unexpected(r.outcome.error());
  // Any other failure is left to the text: the meter's summary decides.
  MeasureResult m = parseMeasure(r.text);
  if (!failedWith(m, ErrorKind::FormatChanges)) return m;

  // The audio changes format midway, and the meter started again for each
  // piece. Leveling encodes every piece in the first piece's format: the
  // whole is measured again so converted, from the meter's values of every
  // 100 ms.
  const std::optional<AudioFormat> format = firstAudioFormat(r.text);
  if (!format) return m;
  const RunResult whole = runRetryingStall(ffmpeg, measureArgs(input, wholeMeterFilter(*format)));
  if (endedEarly(whole)) return std::unexpected(whole.outcome.error());
  MeasureResult w = parseWholeMeasure(whole.text, format->rate);
  return w ? w : m;
}

}  // namespace sonarelo
