// ID3v2 tags (2.2, 2.3 and 2.4) with their loudness frames rewritten. The
// body is read as the version lays it out (2.2 and 2.3 unsynchronise the
// whole tag, 2.4 each frame on its own; an extended header may come first),
// each frame is kept, dropped or replaced, and the tag is put together again
// from the frames' own bytes: a frame this code does not change is copied as
// it was stored.
#include <algorithm>
#include <cmath>

#include "engine/tags/crc.h"
#include "engine/tags/loudness_tags.h"

namespace sonarelo::tags {

namespace {

constexpr std::size_t kHeaderLength = 10;  // "ID3", version, flags, size
constexpr std::uint8_t kUnsyncFlag = 0x80;
constexpr std::uint8_t kExtendedFlag = 0x40;
constexpr std::uint8_t kCompressedTag = 0x40;  // 2.2: the whole tag compressed
constexpr std::uint8_t kFooterFlag = 0x10;
// The padding a tag that must grow is given, so that the next change fits.
constexpr std::size_t kGrowthPadding = 1024;

std::uint32_t be(std::string_view s, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::optional<std::uint32_t> syncsafe(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto b = static_cast<std::uint8_t>(s[at + i]);
    if (b & 0x80) return std::nullopt;
    v = (v << 7) | b;
  }
  return v;
}

std::string beBytes(std::uint32_t v, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string syncsafeBytes(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; --i, v >>= 7)
    s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0x7F);
  return s;
}

// Unsynchronisation undone: every 0xFF 0x00 read as 0xFF. removedAfter lists
// the decoded positions of the 0xFF bytes whose 0x00 was taken out.
std::string resync(std::string_view raw, std::vector<std::size_t>* removedAfter = nullptr) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (static_cast<std::uint8_t>(raw[i]) == 0xFF && i + 1 < raw.size() && raw[i + 1] == '\0') {
      if (removedAfter) removedAfter->push_back(out.size() - 1);
      ++i;
    }
  }
  return out;
}

// Unsynchronisation applied: a 0x00 after every 0xFF that a false sync (or a
// 0x00) follows, and after a last 0xFF (whatever comes next in the tag).
std::string unsync(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64);
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    if (static_cast<std::uint8_t>(data[i]) != 0xFF) continue;
    if (i + 1 == data.size() || static_cast<std::uint8_t>(data[i + 1]) >= 0xE0 ||
        data[i + 1] == '\0') {
      out += '\0';
    }
  }
  return out;
}

bool equalsUpper(std::string_view s, std::string_view upper) {
  return s.size() == upper.size() &&
         std::equal(s.begin(), s.end(), upper.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

// A text of a frame in its encoding (0: Latin-1, 1: UTF-16 with a byte
// order mark, 2: UTF-16BE, 3: UTF-8), as far as its terminator.
struct EncodedText {
  std::string ascii;  // its characters when all are ASCII (else ok false)
  bool ok = true;
  std::size_t end = 0;  // where the text ends, its terminator excluded
  bool terminated = false;
  bool littleEndian = false;  // UTF-16 with a little-endian mark
};

EncodedText readText(std::string_view d, std::size_t at, std::uint8_t encoding) {
  EncodedText t;
  const bool wide = encoding == 1 || encoding == 2;
  if (!wide) {
    const std::size_t z = d.find('\0', at);
    t.end = z == std::string_view::npos ? d.size() : z;
    t.terminated = z != std::string_view::npos;
    for (std::size_t i = at; i < t.end; ++i) {
      if (static_cast<std::uint8_t>(d[i]) >= 0x80) t.ok = false;
      t.ascii += d[i];
    }
    return t;
  }
  std::size_t i = at;
  bool little = false;
  if (encoding == 1 && i + 2 <= d.size()) {
    const std::uint32_t bom = be(d, i, 2);
    if (bom == 0xFFFE || bom == 0xFEFF) {
      little = bom == 0xFFFE;
      i += 2;
    }
  }
  t.littleEndian = little;
  for (; i + 2 <= d.size(); i += 2) {
    const std::uint32_t unit = little ? be(d, i + 1, 1) << 8 | be(d, i, 1) : be(d, i, 2);
    if (unit == 0) {
      t.end = i;
      t.terminated = true;
      return t;
    }
    if (unit >= 0x80) t.ok = false;
    t.ascii += static_cast<char>(unit & 0x7F);
  }
  t.end = d.size();
  return t;
}

// ASCII text in a frame's encoding, with its terminator when asked.
std::string writeText(std::string_view ascii, std::uint8_t encoding, bool littleEndian,
                      bool terminated) {
  std::string out;
  if (encoding != 1 && encoding != 2) {
    out = ascii;
    if (terminated) out += '\0';
    return out;
  }
  if (encoding == 1) out += littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) {
    out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  if (terminated) out.append(2, '\0');
  return out;
}

enum class GainKind { None, Gain, Peak, Mp3gain, ItunNorm };

GainKind kindOf(std::string_view description) {
  for (const char* g : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN"}) {
    if (equalsUpper(description, g)) return GainKind::Gain;
  }
  for (const char* p : {"REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_PEAK"}) {
    if (equalsUpper(description, p)) return GainKind::Peak;
  }
  for (const char* m : {"MP3GAIN_MINMAX", "MP3GAIN_ALBUM_MINMAX", "MP3GAIN_UNDO"}) {
    if (equalsUpper(description, m)) return GainKind::Mp3gain;
  }
  if (equalsUpper(description, "ITUNNORM")) return GainKind::ItunNorm;
  return GainKind::None;
}

// A loudness value's new text; none when it is to go.
std::optional<std::string> rewriteValue(GainKind kind, std::string_view value, double dB) {
  if (!std::isfinite(dB)) return std::nullopt;
  switch (kind) {
    case GainKind::Gain:
      if (const auto g = parseGain(value)) return formatGain(*g - dB);
      return std::nullopt;
    case GainKind::Peak:
      if (const auto p = parsePeak(value)) return formatPeak(*p * std::pow(10.0, dB / 20));
      return std::nullopt;
    case GainKind::ItunNorm:
      return rewriteItunNorm(value, dB);
    default:
      return std::nullopt;
  }
}

// What becomes of one frame's data.
struct Decision {
  enum { Keep, Drop, Replace } what = Keep;
  std::string data;
};

// TXXX (TXX): encoding, description, value. COMM (COM): encoding, language,
// description, text. Both carry their value after the description.
Decision describedText(std::string_view d, bool comment, double dB) {
  const std::size_t descAt = comment ? 4 : 1;
  if (d.size() < descAt) return {};
  const auto encoding = static_cast<std::uint8_t>(d[0]);
  if (encoding > 3) return {};
  const EncodedText desc = readText(d, descAt, encoding);
  if (!desc.ok || !desc.terminated) return {};
  const GainKind kind = kindOf(desc.ascii);
  if (kind == GainKind::None || (comment && kind != GainKind::ItunNorm)) return {};
  if (kind == GainKind::Mp3gain) return {Decision::Drop, {}};
  const std::size_t valueAt = desc.end + (encoding == 1 || encoding == 2 ? 2 : 1);
  const EncodedText value = readText(d, valueAt, encoding);
  const std::optional<std::string> text =
      value.ok ? rewriteValue(kind, value.ascii, dB) : std::nullopt;
  if (!text) return {Decision::Drop, {}};
  std::string out(d.substr(0, valueAt));
  out += writeText(*text, encoding, value.littleEndian || desc.littleEndian, value.terminated);
  return {Decision::Replace, std::move(out)};
}

// RVA2: an identification, then per channel its type, the adjustment in
// 1/512 dB (signed, 16 bits), the bits of the peak and the peak itself.
Decision relativeVolume(std::string_view d, double dB) {
  if (!std::isfinite(dB)) return {Decision::Drop, {}};
  const std::size_t z = d.find('\0');
  if (z == std::string_view::npos) return {Decision::Drop, {}};
  std::string out(d.substr(0, z + 1));
  const double amplitude = std::pow(10.0, dB / 20);
  for (std::size_t at = z + 1; at < d.size();) {
    if (at + 4 > d.size()) return {Decision::Drop, {}};
    const auto adjustment = static_cast<std::int16_t>(be(d, at + 1, 2));
    const auto bits = static_cast<std::uint8_t>(d[at + 3]);
    const std::size_t peakBytes = (bits + 7u) / 8;
    if (at + 4 + peakBytes > d.size()) return {Decision::Drop, {}};
    const double adjusted = std::round(adjustment - dB * 512);
    if (adjusted < -32768 || adjusted > 32767) return {Decision::Drop, {}};
    out += d[at];
    out += beBytes(static_cast<std::uint16_t>(static_cast<std::int16_t>(adjusted)), 2);
    // The peak, an integer of its bits: scaled, or gone (no bits) when it
    // no longer fits them or is too wide to scale exactly.
    std::optional<std::string> peak;
    if (peakBytes == 0) {
      peak = "";
    } else if (peakBytes <= 6) {
      double v = 0;
      for (std::size_t i = 0; i < peakBytes; ++i) {
        v = v * 256 + static_cast<std::uint8_t>(d[at + 4 + i]);
      }
      v = std::round(v * amplitude);
      if (v < std::ldexp(1.0, bits)) {
        std::string p(peakBytes, '\0');
        for (std::size_t i = peakBytes; i-- > 0;) {
          p[i] = static_cast<char>(static_cast<std::uint64_t>(v) & 0xFF);
          v = std::floor(v / 256);
        }
        peak = p;
      }
    }
    out += peak ? static_cast<char>(bits) : '\0';
    if (peak) out += *peak;
    at += 4 + peakBytes;
  }
  return {Decision::Replace, std::move(out)};
}

Decision decide(std::string_view id, std::string_view data, int major, double dB) {
  if (major == 2) {
    if (id == "TXX") return describedText(data, false, dB);
    if (id == "COM") return describedText(data, true, dB);
    if (id == "RVA") return {Decision::Drop, {}};
    return {};
  }
  if (id == "TXXX") return describedText(data, false, dB);
  if (id == "COMM") return describedText(data, true, dB);
  if (id == "RVA2") return relativeVolume(data, dB);
  if (id == "RVAD") return {Decision::Drop, {}};
  return {};
}

bool validId(std::string_view id) {
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A frame of the body, as stored.
struct Frame {
  std::size_t at = 0, end = 0;  // in the (resynchronised) body
  std::string id;
  std::uint32_t flags = 0;
};

struct Body {
  int major = 0;
  std::string data;                  // the body, resynchronised for 2.2 and 2.3
  std::vector<std::size_t> removed;  // where resynchronising took a 0x00 out
  std::size_t extLength = 0;         // the extended header
  std::vector<Frame> frames;
  std::size_t framesEnd = 0;  // where the frames end (padding, or bytes unknown)

  std::size_t headerLength() const { return major == 2 ? 6 : 10; }

  // The stored position of a position of data.
  std::size_t stored(std::size_t at) const {
    return at + static_cast<std::size_t>(std::lower_bound(removed.begin(), removed.end(), at) -
                                         removed.begin());
  }
};

// The size field of a 2.4 frame at at: syncsafe as the standard says, or
// plain where an old writer wrote it so (the only reading that lands on the
// next frame, the padding or the end).
std::optional<std::size_t> frameSize24(std::string_view d, std::size_t at, std::size_t limit) {
  const auto lands = [&](std::size_t end) {
    return end <= limit &&
           (end == limit || end + 4 > limit || d[end] == '\0' || validId(d.substr(end, 4)));
  };
  const std::optional<std::uint32_t> safe = syncsafe(d, at + 4);
  if (safe && lands(at + 10 + *safe)) return *safe;
  const std::uint32_t plain = be(d, at + 4, 4);
  if (lands(at + 10 + plain)) return plain;
  return std::nullopt;
}

void readFrames(Body& b) {
  const std::string_view d = b.data;
  std::size_t at = b.extLength;
  const std::size_t h = b.headerLength();
  while (at + h <= d.size() && d[at] != '\0') {
    Frame f;
    f.at = at;
    f.id = d.substr(at, b.major == 2 ? 3 : 4);
    if (!validId(f.id)) break;
    std::size_t size = 0;
    if (b.major == 2) {
      size = be(d, at + 3, 3);
    } else if (b.major == 3) {
      size = be(d, at + 4, 4);
    } else {
      const std::optional<std::size_t> s = frameSize24(d, at, d.size());
      if (!s) break;
      size = *s;
    }
    if (size > d.size() - at - h) break;
    if (b.major > 2) f.flags = be(d, at + 8, 2);
    f.end = at + h + size;
    b.frames.push_back(f);
    at = f.end;
  }
  b.framesEnd = at;
}

// The extended header's length in the body, or none when it does not fit.
std::optional<std::size_t> extendedLength(std::string_view d, int major) {
  if (d.size() < 6) return std::nullopt;
  std::size_t n = 0;
  if (major == 3) {
    n = std::size_t{be(d, 0, 4)} + 4;
  } else {
    const std::optional<std::uint32_t> s = syncsafe(d, 0);
    if (!s) return std::nullopt;
    n = *s;
  }
  // 2.3: size, flags and the padding's size at least; 2.4: size and flags.
  if (n < (major == 3 ? 10u : 6u) || n > d.size()) return std::nullopt;
  return n;
}

// A frame's new stored bytes when its data is replaced: the same header
// (size anew) and flags, with its group byte, encryption method and data
// length as they stood, unsynchronised again when it was.
std::optional<std::string> rebuildFrame(const Body& b, const Frame& f, std::size_t prefix,
                                        bool frameUnsync, const std::string& data) {
  const std::string_view d = b.data;
  std::string payload(d.substr(f.at + b.headerLength(), prefix));
  if (b.major == 4 && (f.flags & 0x0001) != 0) {
    // The data length indicator, the last of the prefix: the new data's length.
    payload.replace(payload.size() - 4, 4, syncsafeBytes(static_cast<std::uint32_t>(data.size())));
  }
  payload += frameUnsync ? unsync(data) : data;
  std::string out(d.substr(f.at, b.major == 2 ? 3 : 4));
  if (b.major == 2) {
    if (payload.size() > 0xFFFFFF) return std::nullopt;
    out += beBytes(static_cast<std::uint32_t>(payload.size()), 3);
  } else {
    if (payload.size() > 0x0FFFFFFF) return std::nullopt;
    out += b.major == 3 ? beBytes(static_cast<std::uint32_t>(payload.size()), 4)
                        : syncsafeBytes(static_cast<std::uint32_t>(payload.size()));
    out += d.substr(f.at + 8, 2);
  }
  return out + payload;
}

// The CRC-32 of the extended header, where the tag has one: its position
// there (in the extended header's own bytes), and its length.
std::optional<std::size_t> crcPosition(std::string_view ext, int major) {
  if (major == 3) {
    if ((be(ext, 4, 2) & 0x8000) == 0 || ext.size() < 14) return std::nullopt;
    return 10;
  }
  if (ext[4] != 1) return std::nullopt;  // one byte of flags, as 2.4 defines
  const auto flags = static_cast<std::uint8_t>(ext[5]);
  if ((flags & 0x20) == 0) return std::nullopt;
  std::size_t at = 6;
  if (flags & 0x40) at += 1 + static_cast<std::uint8_t>(ext[at]);  // "tag is an update"
  if (at + 6 > ext.size() || ext[at] != 5) return std::nullopt;
  return at + 1;
}

}  // namespace

std::optional<std::string> rewriteId3v2(std::string_view tag, double dB) {
  if (tag.size() < kHeaderLength || tag.substr(0, 3) != "ID3") return std::nullopt;
  const int major = static_cast<std::uint8_t>(tag[3]);
  const auto flags = static_cast<std::uint8_t>(tag[5]);
  if (major < 2 || major > 4 || static_cast<std::uint8_t>(tag[4]) == 0xFF) return std::nullopt;
  if (major == 2 && (flags & kCompressedTag) != 0) return std::nullopt;  // no scheme defined
  const std::optional<std::uint32_t> size = syncsafe(tag, 6);
  const bool footer = major == 4 && (flags & kFooterFlag) != 0;
  if (!size || tag.size() < kHeaderLength + *size + (footer ? 10 : 0)) return std::nullopt;
  const std::string_view raw = tag.substr(kHeaderLength, *size);

  Body b;
  b.major = major;
  const bool wholeUnsync = major <= 3 && (flags & kUnsyncFlag) != 0;
  b.data = wholeUnsync ? resync(raw, &b.removed) : std::string(raw);
  if (major > 2 && (flags & kExtendedFlag) != 0) {
    const std::optional<std::size_t> ext = extendedLength(b.data, major);
    if (!ext) return std::nullopt;
    b.extLength = *ext;
  }
  readFrames(b);

  // Each frame kept as stored, dropped, or its data replaced.
  std::string frames;
  bool changed = false;
  for (const Frame& f : b.frames) {
    const std::string_view stored =
        std::string_view(raw).substr(b.stored(f.at), b.stored(f.end) - b.stored(f.at));
    // 2.3: compression 0x0080, encryption 0x0040, a group byte 0x0020.
    // 2.4: compression 0x0008, encryption 0x0004, a group byte 0x0040,
    // unsynchronisation 0x0002, a data length 0x0001.
    const bool sealed =
        (major == 3 && (f.flags & 0x00C0) != 0) || (major == 4 && (f.flags & 0x000C) != 0);
    std::size_t prefix = 0;
    if (major == 3 && (f.flags & 0x0020)) prefix += 1;
    if (major == 4) prefix += ((f.flags & 0x0040) ? 1 : 0) + ((f.flags & 0x0001) ? 4 : 0);
    const std::size_t dataAt = f.at + b.headerLength() + prefix;
    const bool frameUnsync = major == 4 && ((f.flags & 0x0002) != 0 || (flags & kUnsyncFlag) != 0);
    Decision decision;
    if (!sealed && dataAt <= f.end) {
      const std::string_view stored4 = std::string_view(b.data).substr(dataAt, f.end - dataAt);
      const std::string data = frameUnsync ? resync(stored4) : std::string(stored4);
      decision = decide(f.id, data, major, dB);
    }
    switch (decision.what) {
      case Decision::Keep:
        frames += stored;
        break;
      case Decision::Drop:
        changed = true;
        break;
      case Decision::Replace: {
        const std::optional<std::string> rebuilt =
            rebuildFrame(b, f, prefix, frameUnsync, decision.data);
        if (!rebuilt) {
          changed = true;  // too long to be a frame: gone
          break;
        }
        if (*rebuilt == std::string_view(b.data).substr(f.at, f.end - f.at)) {
          frames += stored;  // the value was already as it is to be written
        } else {
          changed = true;
          frames += wholeUnsync ? unsync(*rebuilt) : *rebuilt;
        }
        break;
      }
    }
  }
  if (!changed) return std::nullopt;

  // What follows the frames stays unless it is padding.
  const std::string_view rest = std::string_view(raw).substr(b.stored(b.framesEnd));
  const bool restIsPadding = rest.find_first_not_of('\0') == std::string_view::npos;
  if (!restIsPadding) frames += rest;
  std::string ext(raw.substr(0, b.stored(b.extLength)));
  const std::size_t used = ext.size() + frames.size();
  std::size_t padding = 0;
  if (!footer) padding = used <= raw.size() ? raw.size() - used : kGrowthPadding;
  if (b.extLength > 0) {
    // The extended header's padding size (2.3) and CRC-32 follow the new body.
    std::string e = b.data.substr(0, b.extLength);
    if (major == 3) e.replace(6, 4, beBytes(static_cast<std::uint32_t>(padding), 4));
    if (const std::optional<std::size_t> at = crcPosition(e, major)) {
      // 2.3: over the frames before unsynchronisation; 2.4: all after the
      // extended header, padding included.
      const std::string covered = wholeUnsync ? resync(frames) : frames;
      std::uint32_t crc = crc32(covered);
      if (major == 4) crc = crc32(std::string(padding, '\0'), crc);
      if (major == 3) {
        e.replace(*at, 4, beBytes(crc, 4));
      } else {
        std::string c(5, '\0');
        for (int i = 4; i >= 0; --i, crc >>= 7)
          c[static_cast<std::size_t>(i)] = static_cast<char>(crc & 0x7F);
        e.replace(*at, 5, c);
      }
    }
    if (e != std::string_view(b.data).substr(0, b.extLength)) ext = wholeUnsync ? unsync(e) : e;
  }
  const std::string body = ext + frames + std::string(padding, '\0');
  if (body.size() > 0x0FFFFFFF) return std::nullopt;
  std::string head(tag.substr(0, 6));
  head += syncsafeBytes(static_cast<std::uint32_t>(body.size()));
  std::string out = head + body;
  if (footer) out += "3DI" + head.substr(3);
  return out;
}

}  // namespace sonarelo::tags
