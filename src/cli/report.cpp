#include "cli/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/numfmt.h"
#include "base/printable.h"
#include "base/utf.h"
#include "cli/terminal.h"

namespace sonarelo::cli {

namespace {

// Exact: a script gets the name as the system has it. Every control
// character is escaped, C1 controls (U+0080 to U+009F) and DEL too, so the
// array is safe to show on a terminal.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = decodeUtf8(s, i);
    const bool c1 = step.valid && step.cp >= 0x7F && step.cp <= 0x9F;
    // An unpaired surrogate of a Windows name: JSON's own escape for it gives
    // a script the very name.
    const char16_t surrogate = step.valid ? 0 : surrogateAt(s, i);
    if (c1 || surrogate) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x",
                    c1 ? static_cast<unsigned>(step.cp) : static_cast<unsigned>(surrogate));
      out += buf;
      i += c1 ? step.length : 3;
      continue;
    }
    const char ch = s[i++];
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? exactNumber(*v) : "null";
}

// A TSV field cannot hold a tab or a line break, and a name may hold any
// control character: each is spelled out ("\x09"); backslashes stay as they
// are, so Windows paths read as themselves.
std::string tsvField(const std::string& s) {
  return printable(s);
}

std::string tsvNumber(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? exactNumber(*v) : "";
}

// A figure for scripts (volume, loudness, peak, volume reached): one decimal,
// as FFmpeg gives the loudness and peak they come from; a figure worked out
// from them carries no more truth than that.
// v to 1/parts: divided (not multiplied by the unit), so that the nearest
// double is the one printed.
std::optional<double> rounded(const std::optional<double>& v, double parts) {
  if (!v || !std::isfinite(*v)) return v;
  const double r = std::round(*v * parts) / parts;
  return r == 0 ? 0.0 : r;  // never "-0"
}

std::optional<double> inTenths(const std::optional<double>& v) {
  return rounded(v, 10);
}

// A gain as the volume filter is given it.
std::optional<double> inHundredths(const std::optional<double>& v) {
  return rounded(v, 100);
}

std::string padRight(const std::string& s, size_t width) {
  const size_t w = displayWidth(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

std::string padLeft(const std::string& s, size_t width) {
  const size_t w = displayWidth(s);
  return w >= width ? s : std::string(width - w, ' ') + s;
}

constexpr size_t kVolumeWidth = 7, kLufsWidth = 6, kPeakWidth = 9;

}  // namespace

std::string exactNumber(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "null";
  std::string s(buf, end);
  return s;
}

size_t displayWidth(const std::string& s) {
  size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

Report::Report(std::FILE* out, Format format, Command command, size_t nameWidth, bool byAlbum)
    : out_(out),
      format_(format),
      command_(command),
      nameWidth_(std::max<size_t>(nameWidth, 7)),
      byAlbum_(byAlbum && command == Command::Level) {}

std::string Report::textCell(const std::optional<double>& v, int decimals) const {
  return v && std::isfinite(*v) ? formatFixed(*v, decimals) : "\u2014";
}

void Report::begin() {
  std::string line;
  switch (format_) {
    case Format::Text:
      line = padRight("Archivo", nameWidth_) + "  " + padLeft("Volumen", kVolumeWidth) + "  " +
             padLeft("LUFS", kLufsWidth) + "  " + padLeft("Pico dBTP", kPeakWidth) + "  Estado\n";
      break;
    case Format::Tsv:
      line = "archivo\tvolumen\tlufs\tpico_dbtp\testado";
      if (command_ == Command::Level) line += "\tsalida\talcanzado\tmodo";
      if (byAlbum_) line += "\talbum_lufs\tganancia_db";
      line += "\n";
      break;
    case Format::Json:
      line = "[";
      break;
  }
  writeText(out_, line);
  std::fflush(out_);
}

void Report::row(const Row& r) {
  std::string line;
  switch (format_) {
    case Format::Text:
      // A name or status holding control characters shows them spelled out:
      // none can move the cursor or clear the user's terminal.
      line = padRight(printable(r.path), nameWidth_) + "  " +
             padLeft(textCell(r.volume, 0), kVolumeWidth) + "  " +
             padLeft(textCell(r.lufs, 1), kLufsWidth) + "  " +
             padLeft(textCell(r.peak, 1), kPeakWidth) + "  " + printable(r.status) + "\n";
      break;
    case Format::Tsv:
      line = tsvField(r.path) + "\t" + tsvNumber(inTenths(r.volume)) + "\t" +
             tsvNumber(inTenths(r.lufs)) + "\t" + tsvNumber(inTenths(r.peak)) + "\t" +
             tsvField(r.status);
      if (command_ == Command::Level) {
        line += "\t" + tsvField(r.output.value_or("")) + "\t" + tsvNumber(inTenths(r.reached)) +
                "\t" + tsvField(r.mode.value_or(""));
      }
      if (byAlbum_) {
        line += "\t" + tsvNumber(inTenths(r.albumLufs)) + "\t" + tsvNumber(inHundredths(r.gain));
      }
      line += "\n";
      break;
    case Format::Json:
      line = std::string(first_ ? "\n" : ",\n") + "  {\"archivo\": " + jsonString(r.path) +
             ", \"volumen\": " + jsonNumber(inTenths(r.volume)) +
             ", \"lufs\": " + jsonNumber(inTenths(r.lufs)) +
             ", \"pico_dbtp\": " + jsonNumber(inTenths(r.peak)) +
             ", \"estado\": " + jsonString(r.status);
      if (command_ == Command::Level) {
        line += ", \"salida\": " + (r.output ? jsonString(*r.output) : std::string("null")) +
                ", \"alcanzado\": " + jsonNumber(inTenths(r.reached)) +
                ", \"modo\": " + (r.mode ? jsonString(*r.mode) : std::string("null"));
      }
      if (byAlbum_) {
        line += ", \"album_lufs\": " + jsonNumber(inTenths(r.albumLufs)) +
                ", \"ganancia_db\": " + jsonNumber(inHundredths(r.gain));
      }
      line += "}";
      break;
  }
  first_ = false;
  writeText(out_, line);
  std::fflush(out_);
}

void Report::end() {
  if (format_ == Format::Json) writeText(out_, first_ ? "]\n" : "\n]\n");
  std::fflush(out_);
}

}  // namespace sonarelo::cli
