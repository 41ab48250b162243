#include "engine/loudness/meter_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/trim.h"
#include "engine/loudness/measure.h"

namespace sonarelo {

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// The meter prints its summary in a block of some fifteen lines; its values
// are looked for in this many lines after "Summary:", and no further.
constexpr size_t kSummaryLines = 20;

// A meter shows placeholders for its first three 100 ms values, until the
// first 400 ms have passed.
constexpr size_t kPlaceholders = 3;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Calls f on each line of text, without its line feed or a carriage return
// before it; f returns false to stop.
template <class F>
void forEachLine(std::string_view text, F&& f) {
  for (size_t start = 0; start < text.size();) {
    size_t eol = text.find('\n', start);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(start, eol - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!f(line)) return;
    start = eol + 1;
  }
}

// The number after label in "label  value unit" (line already trimmed);
// none when the line is not such a line.
// With tail, the unit may be followed by anything: the meter ends its peak
// line without a line break, and another thread's message may be printed
// right after it on the same line.
std::optional<double> labelled(std::string_view line, std::string_view label, std::string_view unit,
                               bool tail = false) {
  if (!line.starts_with(label)) return std::nullopt;
  std::string_view rest = trimSpace(line.substr(label.size()));
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view after = trimSpace(rest.substr(blank));
  if (tail ? !after.starts_with(unit) : after != unit) return std::nullopt;
  return parseDB(rest.substr(0, blank));
}

// The value after the word label (a word of its own: at the start or after a
// blank) in a line of per-100 ms values: "M: -22.1" or "S:-120.7".
std::optional<double> frameValue(std::string_view line, std::string_view label) {
  for (size_t at = line.find(label); at != std::string_view::npos; at = line.find(label, at + 1)) {
    if (at != 0 && line[at - 1] != ' ') continue;
    std::string_view rest = line.substr(at + label.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view number = rest.substr(0, rest.find(' '));
    if (number.empty()) return std::nullopt;
    return parseDB(number);
  }
  return std::nullopt;
}

// A field of a time as FFmpeg prints it: digits, with a point among them or not.
std::optional<double> timeField(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return isDigit(c) || c == '.'; })) {
    return std::nullopt;
  }
  double v = 0;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

double energy(double lufs) {
  return std::pow(10.0, (lufs + 0.691) / 10.0);
}
double loudnessOf(double meanEnergy) {
  return -0.691 + 10.0 * std::log10(meanEnergy);
}

// The values of every piece in one list.
std::vector<double> allValues(const std::vector<MeterPiece>& pieces,
                              std::vector<double> MeterPiece::*values) {
  std::vector<double> all;
  for (const MeterPiece& p : pieces) all.insert(all.end(), (p.*values).begin(), (p.*values).end());
  return all;
}

}  // namespace

std::optional<std::string_view> meterMessage(std::string_view line) {
  static constexpr std::string_view kPrefix = "[Parsed_ebur128_";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  size_t i = kPrefix.size();
  const size_t digits = i;
  while (i < line.size() && isDigit(line[i])) ++i;
  if (i == digits || line.substr(i, 3) != " @ ") return std::nullopt;
  i += 3;
  if (line.substr(i, 2) == "0x") i += 2;
  const size_t hex = i;
  while (i < line.size() && isHex(line[i])) ++i;
  if (i == hex || line.substr(i, 2) != "] ") return std::nullopt;
  return line.substr(i + 2);
}

MeterLog readMeterLog(std::string_view text) {
  MeterLog log;
  log.pieces.emplace_back();
  MeterSummary* open = nullptr;  // the summary whose lines are being read
  size_t linesLeft = 0;
  forEachLine(text, [&](std::string_view line) {
    if (const auto message = meterMessage(line)) {
      // The meter's prefix on a line of its own is the rest of its summary
      // (its peak lines), printed after another thread's message.
      if (trimSpace(*message).empty()) return true;
      open = nullptr;
      if (trimSpace(*message) == "Summary:") {
        ++log.summaryLines;
        log.summaries.push_back(MeterSummary{std::nullopt, 0, kMinusInf});
        log.pieces.emplace_back();
        open = &log.summaries.back();
        linesLeft = kSummaryLines;
      } else if (message->starts_with("t:")) {
        const auto t = frameValue(*message, "t:");
        if (t && std::isfinite(*t) && *t > log.lastTime) log.lastTime = *t;
        const auto m = frameValue(*message, "M:");
        const auto s = frameValue(*message, "S:");
        if (m) log.pieces.back().momentary.push_back(*m);
        if (s) log.pieces.back().shortTerm.push_back(*s);
      }
      return true;
    }
    if (open == nullptr) return true;
    if (linesLeft-- == 0) {
      open = nullptr;
      return true;
    }
    const std::string_view t = trimSpace(line);
    if (!open->I) {
      if (const auto v = labelled(t, "I:", "LUFS")) open->I = *v;
    } else if (const auto v = labelled(t, "LRA:", "LU")) {
      open->LRA = *v;
    } else if (const auto p = labelled(t, "Peak:", "dBFS", true)) {
      open->TP = *p;
    }
    return true;
  });
  // pieces[k] was opened by summaries[k - 1]: the first piece is the values
  // before any summary, and the one after the last summary has no summary.
  log.pieces.pop_back();
  return log;
}

double inputDuration(std::string_view text) {
  static constexpr std::string_view kMark = "  Duration: ";
  std::optional<std::string_view> found;
  bool twice = false;
  forEachLine(text, [&](std::string_view line) {
    if (!line.starts_with(kMark)) return true;
    twice = found.has_value();
    found = line.substr(kMark.size());
    return !twice;
  });
  if (!found || twice) return 0;
  // Hours, minutes, and seconds with their hundredths: "00:03:25.12".
  const std::string_view v = found->substr(0, found->find(','));
  const size_t c1 = v.find(':');
  const size_t c2 = c1 == std::string_view::npos ? c1 : v.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return 0;
  const auto h = timeField(v.substr(0, c1));
  const auto m = timeField(v.substr(c1 + 1, c2 - c1 - 1));
  const auto sec = timeField(v.substr(c2 + 1));
  if (!h || !m || !sec) return 0;
  const double seconds = *h * 3600 + *m * 60 + *sec;
  return std::isfinite(seconds) ? seconds : 0;
}

std::string_view inputFormat(std::string_view text) {
  static constexpr std::string_view kMark = "Input #0, ";
  std::string_view format;
  forEachLine(text, [&](std::string_view line) {
    if (!line.starts_with(kMark)) return true;
    line.remove_prefix(kMark.size());
    const size_t end = line.find(", from ");
    if (end != std::string_view::npos) format = line.substr(0, end);
    return false;
  });
  return format;
}

namespace {

// The count right before label in text ("52 decode errors"): the digits after
// the previous blank; none when there are none.
std::optional<std::int64_t> countBefore(std::string_view text, std::string_view label) {
  const size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at;
  while (start > 0 && isDigit(text[start - 1])) --start;
  if (start == at || (start > 0 && text[start - 1] != ' ')) return std::nullopt;
  std::int64_t n = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + at, n);
  if (ec != std::errc() || ptr != text.data() + at) return std::nullopt;
  return n;
}

}  // namespace

std::optional<DecodeCounts> audioDecodeCounts(std::string_view text) {
  static constexpr std::string_view kContext = "[in#0/";
  static constexpr std::string_view kStream = "Input stream #0:";
  static constexpr std::string_view kAudio = " (audio): ";
  std::optional<DecodeCounts> found;
  forEachLine(text, [&](std::string_view line) {
    if (!line.starts_with(kContext)) return true;
    const size_t close = line.find("] ");
    if (close == std::string_view::npos) return true;
    std::string_view message = trimSpace(line.substr(close + 2));
    if (!message.starts_with(kStream)) return true;
    const size_t audio = message.find(kAudio);
    if (audio == std::string_view::npos) return true;
    message.remove_prefix(audio + kAudio.size());
    const auto frames = countBefore(message, " frames decoded");
    const auto errors = countBefore(message, " decode errors");
    if (frames && errors) found = DecodeCounts{*frames, *errors};
    return true;
  });
  return found;
}

std::vector<double> gatingBlocks(const std::vector<MeterPiece>& pieces) {
  std::vector<double> blocks = allValues(pieces, &MeterPiece::momentary);
  // Where the meter started again, the three blocks that span both pieces
  // were never measured; each is made of the nearest block on either side in
  // proportion to its share (of four 100 ms parts) of each. A piece's first
  // three values are the meter's placeholder (its 400 ms have not passed).
  const MeterPiece* before = nullptr;
  for (const MeterPiece& p : pieces) {
    if (p.momentary.size() <= kPlaceholders) continue;
    if (before) {
      const double a = energy(before->momentary.back());
      const double b = energy(p.momentary[kPlaceholders]);
      for (int share = 1; share <= 3; ++share) {
        blocks.push_back(loudnessOf((share * b + (4 - share) * a) / 4));
      }
    }
    before = &p;
  }
  return blocks;
}

std::optional<double> gatedLoudness(const std::vector<MeterPiece>& pieces) {
  const std::vector<double> blocks = gatingBlocks(pieces);
  if (blocks.empty()) return std::nullopt;
  double sum = 0;
  size_t n = 0;
  for (double b : blocks) {
    if (b > -70) sum += energy(b), ++n;
  }
  if (n == 0) return kMinusInf;
  const double relative = loudnessOf(sum / static_cast<double>(n)) - 10;
  sum = 0;
  n = 0;
  for (double b : blocks) {
    if (b > -70 && b > relative) sum += energy(b), ++n;
  }
  return n == 0 ? kMinusInf : loudnessOf(sum / static_cast<double>(n));
}

double loudnessRange(const std::vector<MeterPiece>& pieces) {
  std::vector<double> st = allValues(pieces, &MeterPiece::shortTerm);
  std::erase_if(st, [](double v) { return !(v > -70); });
  if (st.empty()) return 0;
  double sum = 0;
  for (double v : st) sum += energy(v);
  const double relative = loudnessOf(sum / static_cast<double>(st.size())) - 20;
  std::erase_if(st, [&](double v) { return !(v > relative); });
  if (st.empty()) return 0;
  std::sort(st.begin(), st.end());
  auto at = [&](double q) {
    return st[static_cast<size_t>(std::lround(q * static_cast<double>(st.size() - 1)))];
  };
  return at(0.95) - at(0.10);
}

std::optional<AudioFormat> firstAudioFormat(std::string_view text) {
  std::optional<AudioFormat> found;
  forEachLine(text, [&](std::string_view line) {
    const std::string_view t = trimSpace(line);
    if (!t.starts_with("Stream #")) return true;
    const size_t audio = t.find(": Audio: ");
    if (audio == std::string_view::npos) return true;
    // The rate is the number before the first " Hz, "; the layout follows it
    // up to the next comma.
    const std::string_view rest = t.substr(audio);
    const size_t hz = rest.find(" Hz, ");
    if (hz == std::string_view::npos) return false;
    size_t start = hz;
    while (start > 0 && isDigit(rest[start - 1])) --start;
    AudioFormat f;
    if (std::from_chars(rest.data() + start, rest.data() + hz, f.rate).ptr != rest.data() + hz ||
        f.rate <= 0) {
      return false;
    }
    std::string_view layout = rest.substr(hz + 5);
    layout = trimSpace(layout.substr(0, layout.find(',')));
    // "3 channels" is a count without a known layout: aformat reads it as "3c".
    if (layout.ends_with(" channels")) {
      const std::string_view count = layout.substr(0, layout.size() - 9);
      if (count.empty() || !std::ranges::all_of(count, isDigit)) return false;
      f.layout = std::string(count) + "c";
    } else {
      const bool plain = !layout.empty() && std::ranges::all_of(layout, [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || c == '.' || c == '(' || c == ')' ||
               c == '+' || c == '-' || c == '_';
      });
      if (!plain) return false;
      f.layout = std::string(layout);
    }
    found = std::move(f);
    return false;
  });
  return found;
}

}  // namespace sonarelo
