#pragma once
// MP3 bytes written by hand for the gain editor's tests: plain Layer III
// frames, and the tags that stand around an MP3's audio, each holding bytes
// that look like a frame sync (never to be taken for audio).
#include <cstdint>
#include <cstdio>
#include <string>

namespace mp3bytes {

// Writes the n low bits of value at bit offset bit of s, most significant first.
inline void setBits(std::string& s, std::size_t bit, int n, int value) {
  for (int i = n - 1; i >= 0; --i, ++bit) {
    const auto mask = static_cast<char>(0x80 >> (bit % 8));
    s[bit / 8] = static_cast<char>(((value >> i) & 1) ? (s[bit / 8] | mask) : (s[bit / 8] & ~mask));
  }
}

// n MPEG-1 Layer III frames, 128 kb/s, 44.1 kHz, stereo, no CRC: 417 bytes
// each, their main data a fixed pattern (no Xing tag), their side
// information a coder's: each granule 100 bits of main data, no big values,
// global_gain 150.
inline std::string layer3Frames(std::size_t n) {
  std::string f(417, '\x5A');
  f.replace(0, 4, "\xFF\xFB\x90\x00", 4);
  for (std::size_t i = 4; i < 4 + 32; ++i) f[i] = '\0';
  for (std::size_t g = 0; g < 4; ++g) {
    setBits(f, 4 * 8 + 20 + 59 * g, 12, 100);
    setBits(f, 4 * 8 + 41 + 59 * g, 8, 150);
  }
  std::string all;
  all.reserve(n * f.size());
  for (std::size_t i = 0; i < n; ++i) all += f;
  return all;
}

inline std::string syncsafe(std::size_t n) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; --i, n >>= 7)
    s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
  return s;
}

inline std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// An ID3v2 tag (version 3 or 4), with a footer (version 4 only) when asked.
inline std::string id3v2(int version, bool footer) {
  // A title, and private bytes that hold a frame sync.
  std::string body = std::string("TIT2\0\0\0\x07\0\0\0Titulo", 17) +
                     std::string("PRIV\0\0\0\x06\0\0a\0\xFF\xFB\x90\x44", 16);
  if (!footer) body.append(40, '\0');  // padding, which a tag with a footer may not have
  const std::string head = std::string("ID3") + static_cast<char>(version) + '\0' +
                           (footer ? '\x10' : '\0') + syncsafe(body.size());
  return head + body + (footer ? "3DI" + head.substr(3) : "");
}

// An APEv2 tag: its items and footer, after a header when asked.
inline std::string apeV2(bool header) {
  const std::string item = le32(6) + le32(0) + "Artist" + '\0' + "\xFF\xFB\x90\x44xy";
  const std::uint32_t size = static_cast<std::uint32_t>(item.size() + 32);
  auto part = [&](bool isHeader) {
    const std::uint32_t flags = (header ? 1u << 31 : 0) | (isHeader ? 1u << 29 : 0);
    return std::string("APETAGEX") + le32(2000) + le32(size) + le32(1) + le32(flags) +
           std::string(8, '\0');
  };
  return (header ? part(true) : "") + item + part(false);
}

inline std::string lyrics3v2() {
  const std::string lyrics = "\xFF\xFB la la la";
  char field[6];
  std::snprintf(field, sizeof field, "%05zu", lyrics.size());
  const std::string body =
      "LYRICSBEGIN"
      "IND00002"
      "11"
      "LYR" +
      std::string(field) + lyrics;
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}

inline std::string lyrics3v1() {
  return "LYRICSBEGIN\xFF\xFB\x90\x44 some words LYRICSEND";
}

inline std::string id3v1() {
  std::string t = "TAG" + std::string("Title\xFF\xFB\x90", 8);
  t.resize(128, '\0');
  return t;
}

}  // namespace mp3bytes
