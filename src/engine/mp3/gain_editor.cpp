#include "engine/mp3/gain_editor.h"

#include <algorithm>
#include <cstring>

#include "engine/mp3/tags.h"

namespace sonarelo::mp3 {

namespace {

int readBits(const std::uint8_t* p, std::size_t bit, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((p[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

void writeBits8(std::uint8_t* p, std::size_t bit, int value) {
  const std::size_t byte = bit / 8;
  const unsigned shift = static_cast<unsigned>(bit % 8);
  // The field in a 16-bit window of two bytes (one when it is byte-aligned).
  unsigned w = (static_cast<unsigned>(p[byte]) << 8) | (shift ? p[byte + 1] : 0u);
  const unsigned mask = 0xFFu << (8 - shift);
  w = (w & ~mask) | (static_cast<unsigned>(value) << (8 - shift));
  p[byte] = static_cast<std::uint8_t>(w >> 8);
  if (shift) p[byte + 1] = static_cast<std::uint8_t>(w & 0xFF);
}

// False when the n bytes at p start neither a frame header nor an ID3v2 tag,
// whatever follows them (step decides the same with as many bytes): such a
// byte goes with the junk before it, which is copied in one piece.
bool mayStart(const std::uint8_t* p, std::size_t n) {
  if (p[0] == 0xFF) return n < 4 || parseHeader({p, 4}).has_value();
  if (p[0] == 'I') return n < 10 || id3v2Length({p, 10}).has_value();
  return false;
}

// True when the bytes at p (n of them) open a frame header or an ID3v2 tag.
bool opensFrameOrTag(const std::uint8_t* p, std::size_t n) {
  if (n >= 4 && parseHeader({p, 4})) return true;
  return n >= 10 && id3v2Length({p, 10}).has_value();
}

// False when a Layer III frame's side information (the frame holds it whole)
// cannot be a coder's: a big_values past the 576 lines of a granule, or more
// main data than the frame and the bit reservoir can hold.
bool saneSideInfo(const std::uint8_t* frame, std::size_t len, const FrameHeader& h) {
  const std::size_t side = h.sideInfoOffset() * 8;
  const std::size_t mainDataBegin =
      static_cast<std::size_t>(readBits(frame, side, h.version == Version::Mpeg1 ? 9 : 8));
  const std::size_t payload = len - h.sideInfoOffset() - h.sideInfoLength();
  std::size_t bits = 0;
  for (int gr = 0; gr < h.granules(); ++gr) {
    for (int ch = 0; ch < h.channels(); ++ch) {
      const std::size_t gain = side + h.globalGainBit(gr, ch);
      if (readBits(frame, gain - 9, 9) > 288) return false;
      bits += static_cast<std::size_t>(readBits(frame, gain - 21, 12));
    }
  }
  return bits <= 8 * (payload + mainDataBegin);
}

// True when every granule of the Layer III frame (its first present bytes)
// has part2_3_length 0.
bool codesNothing(const std::uint8_t* frame, std::size_t present, const FrameHeader& h) {
  if (present < h.sideInfoOffset() + h.sideInfoLength()) return false;
  for (int gr = 0; gr < h.granules(); ++gr) {
    for (int ch = 0; ch < h.channels(); ++ch) {
      if (readBits(frame, h.sideInfoOffset() * 8 + h.globalGainBit(gr, ch) - 21, 12) != 0)
        return false;
    }
  }
  return true;
}

bool holdsAt(std::string_view frame, std::size_t at, std::string_view tag) {
  return frame.size() >= at + tag.size() && frame.substr(at, tag.size()) == tag;
}

}  // namespace

std::optional<std::size_t> xingTagAt(std::string_view frame, const FrameHeader& h) {
  for (const std::size_t at : {4 + h.sideInfoLength(), 6 + h.sideInfoLength()}) {
    if (holdsAt(frame, at, "Xing") || holdsAt(frame, at, "Info")) return at;
  }
  return std::nullopt;
}

bool isInfoFrame(std::string_view frame, const FrameHeader& h) {
  return xingTagAt(frame, h).has_value() || holdsAt(frame, 36, "VBRI");
}

void GainEditor::feed(std::string_view piece, std::string& out) {
  buf_.insert(buf_.end(), piece.begin(), piece.end());
  while (step(false, out)) {
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

void GainEditor::finish(std::string& out) {
  while (head_ < buf_.size() && step(true, out)) {
  }
  // A streamed tag that ends past the audio's end hid what followed it.
  if (tagEnd_ && *tagEnd_ != pos_) untrustedTag_ = true;
  tagEnd_.reset();
  buf_.clear();
  head_ = 0;
}

void GainEditor::emit(std::size_t n, std::string& out) {
  out.append(reinterpret_cast<const char*>(buf_.data() + head_), n);
  head_ += n;
  pos_ += n;
}

bool GainEditor::step(bool atEnd, std::string& out) {
  const std::size_t avail = buf_.size() - head_;
  if (avail == 0) return false;
  const std::uint8_t* p = buf_.data() + head_;
  if (tagEnd_ && passThrough_ == 0 && !otherLayer_ && !checkTagEnd(atEnd)) return false;
  if (passThrough_ > 0 || otherLayer_) {
    const std::size_t n =
        otherLayer_ ? avail
                    : static_cast<std::size_t>(std::min<std::uint64_t>(passThrough_, avail));
    if (!otherLayer_) passThrough_ -= n;
    emit(n, out);
    return true;
  }
  if (p[0] == 'I') {
    if (avail < 10 && !atEnd) return false;
    if (const auto tag = id3v2Length({p, avail})) {
      const std::optional<bool> take = takeTag(*tag, atEnd);
      if (!take) return false;
      if (*take) {
        passThrough_ = *tag;
        return true;
      }
    }
  } else if (p[0] == 0xFF) {
    if (avail < 4 && !atEnd) return false;
    if (const auto h = parseHeader({p, avail})) {
      const std::uint64_t before = pos_;
      if (!frameAt(*h, atEnd, out)) return false;
      if (pos_ != before) return true;
    }
  }
  // Not a frame nor a tag: copied up to the next byte that might start one.
  std::size_t n = 1;
  while (n < avail && !mayStart(p + n, avail - n)) ++n;
  emit(n, out);
  return true;
}

std::optional<bool> GainEditor::takeTag(std::uint64_t length, bool atEnd) {
  if (pos_ == 0) return true;  // the file's own tag, which decoders skip by its size
  if (audioSize_) {
    if (pos_ + length > *audioSize_) return false;
    if (pos_ + length == *audioSize_) return true;
  }
  const std::size_t avail = buf_.size() - head_;
  if (length > kMaxHeldTag) {
    tagEnd_ = pos_ + length;  // copied as it streams past, checked at its end
    return true;
  }
  const std::size_t held = static_cast<std::size_t>(length);
  if (avail < held + 10 && !atEnd) return std::nullopt;
  if (avail <= held) return avail == held;  // at the end of the audio, or cut by it
  return opensFrameOrTag(buf_.data() + head_ + held, avail - held);
}

bool GainEditor::checkTagEnd(bool atEnd) {
  const std::size_t avail = buf_.size() - head_;
  if (avail < 10 && !atEnd) return false;
  if (!opensFrameOrTag(buf_.data() + head_, avail)) untrustedTag_ = true;
  tagEnd_.reset();
  return true;
}

bool GainEditor::frameAt(const FrameHeader& h, bool atEnd, std::string& out) {
  const std::uint8_t* p = buf_.data() + head_;
  const std::size_t avail = buf_.size() - head_;
  const bool continuing = last_ && lastEnd_ == pos_ && last_->sameStream(h);
  const std::size_t least = h.sideInfoOffset() + (h.layer == 3 ? h.sideInfoLength() : 0);

  std::size_t len = 0;
  if (const auto fixed = h.length()) {
    len = *fixed;
  } else if (continuing && freeBase_ != 0 && last_->bitrateIndex == 0) {
    len = freeBase_ + (h.padding ? 1 : 0);  // a free-format stream keeps its bitrate
  } else {
    // Free format: the frame lasts until the next header of its stream.
    // The bytes that are looked at before either bound ends the search.
    const std::size_t bound = std::min(kMaxFreeLength + 1, avail >= 3 ? avail - 3 : 0);
    for (std::size_t j = least;; ++j) {
      if (j < bound && p[j] != 0xFF) {
        // On to the next sync at once: a file can hold a header of this kind
        // every few hundred bytes, each searched this far.
        const void* sync = std::memchr(p + j, 0xFF, bound - j);
        j = sync ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - p) : bound;
      }
      if (j > kMaxFreeLength) return true;  // no frame
      if (j + 4 > avail) {
        if (!atEnd) return false;
        len = avail;  // the last frame, up to the end of the audio
        break;
      }
      if (p[j] != 0xFF) continue;
      const auto next = parseHeader({p + j, 4});
      if (next && next->bitrateIndex == 0 && next->sameStream(h)) {
        len = j;
        break;
      }
    }
  }
  if (len < least) return true;  // no frame: too short for its own side information

  if (!continuing) {
    // A new run starts only where kFramesToLock frames of its stream follow
    // one another, each with sane side information (or the audio ends after
    // fewer): a header found by chance inside junk or a tag seldom has two
    // more behind it that hold up.
    std::size_t at = 0, atLen = len;
    FrameHeader cur = h;
    for (int i = 0;; ++i) {
      if (cur.layer == 3) {
        const std::size_t sideEnd = at + cur.sideInfoOffset() + cur.sideInfoLength();
        if (sideEnd > avail && !atEnd) return false;
        if (sideEnd <= avail && !saneSideInfo(p + at, atLen, cur)) return true;
      }
      const std::size_t nextAt = at + atLen;
      if (i + 1 == kFramesToLock) break;
      if (nextAt + 4 > avail) {
        if (!atEnd) return false;
        if (avail != nextAt) return true;
        break;  // the audio ends with this frame
      }
      const auto next = parseHeader({p + nextAt, 4});
      if (!next || !next->sameStream(h) || (next->bitrateIndex == 0) != (h.bitrateIndex == 0)) {
        return true;
      }
      atLen = next->length().value_or(len - (h.padding ? 1 : 0) + (next->padding ? 1 : 0));
      if (atLen < next->sideInfoOffset() + (next->layer == 3 ? next->sideInfoLength() : 0))
        return true;
      at = nextAt;
      cur = *next;
    }
  }
  if (len > avail && !atEnd) return false;
  const std::size_t present = std::min(len, avail);

  if (h.layer != 3) {
    otherLayer_ = true;
    emit(avail, out);
    return true;
  }
  if (h.bitrateIndex == 0) {
    if (!continuing || last_->bitrateIndex != 0) freeBase_ = len - (h.padding ? 1 : 0);
  } else {
    freeBase_ = 0;
  }
  const std::string_view frame(reinterpret_cast<const char*>(p), present);
  // An encoder's information frame stays as it is, the one of a file joined
  // to another too (its LAME tag's CRC covers the gains); one that continues
  // a run is taken for it only when it codes nothing, silence at any gain.
  const bool info = isInfoFrame(frame, h) && (!continuing || codesNothing(p, present, h));
  if (!info) editLayer3(buf_.data() + head_, present, h);
  last_ = h;
  lastEnd_ = pos_ + len;
  emit(present, out);
  return true;
}

void GainEditor::editLayer3(std::uint8_t* frame, std::size_t present, const FrameHeader& h) {
  const std::size_t side = h.sideInfoOffset();
  const bool crcWhole = h.crc && present >= side + h.sideInfoLength();
  const std::span<const std::uint8_t> bytes(frame, present);
  const std::uint16_t damage =
      crcWhole ? static_cast<std::uint16_t>(((frame[4] << 8) | frame[5]) ^ layer3Crc(bytes, h)) : 0;
  bool edited = false;
  for (int gr = 0; gr < h.granules(); ++gr) {
    for (int ch = 0; ch < h.channels(); ++ch) {
      const std::size_t bit = side * 8 + h.globalGainBit(gr, ch);
      if (bit + 8 > present * 8) continue;  // cut off with a truncated last frame
      const int want = readBits(frame, bit, 8) + steps_;
      // A granule that codes nothing (part2_3_length 0: LAME's silent last
      // frames carry gain 255) is silence at any gain: no loss when clamped.
      if ((want < 0 || want > 255) && readBits(frame, bit - 21, 12) != 0) ++report_.clamped;
      writeBits8(frame, bit, std::clamp(want, 0, 255));
      edited = true;
    }
  }
  if (crcWhole) {
    const std::uint16_t crc = static_cast<std::uint16_t>(layer3Crc(bytes, h) ^ damage);
    frame[4] = static_cast<std::uint8_t>(crc >> 8);
    frame[5] = static_cast<std::uint8_t>(crc & 0xFF);
  }
  if (edited) ++report_.frames;
}

EditedBytes editInMemory(std::string_view file, int steps) {
  EditedBytes r;
  const auto end = audioEnd(file.size(), [&](std::uint64_t at, std::size_t n, std::string& out) {
    out.assign(file.substr(static_cast<std::size_t>(at), n));
    return true;
  });
  r.audioEnd = end.value_or(file.size());
  GainEditor editor(steps, r.audioEnd);
  editor.feed(file.substr(0, static_cast<std::size_t>(r.audioEnd)), r.bytes);
  editor.finish(r.bytes);
  r.bytes.append(file.substr(static_cast<std::size_t>(r.audioEnd)));
  r.report = editor.report();
  r.otherLayer = editor.otherLayer();
  r.untrustedTag = editor.untrustedTag();
  return r;
}

}  // namespace sonarelo::mp3
