// The loudness tags of a leveled MP3, rewritten on files built byte by byte:
// each case's whole output is compared with the file built again with the
// values a ReplayGain player needs after the gain (old gain minus the gain
// applied, peaks times its amplitude), every other byte where it was.
#include "engine/tags/loudness_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/mp3/gain_editor.h"
#include "mp3_bytes.h"
#include "support/temp_dir.h"

using namespace sonarelo;

namespace {

using mp3bytes::le32;
using mp3bytes::syncsafe;

std::string be(std::uint32_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A frame of an ID3v2 tag of the given version, its size as the version writes it.
std::string frame(int version, const std::string& id, const std::string& data,
                  std::uint16_t flags = 0) {
  if (version == 2) return id + be(static_cast<std::uint32_t>(data.size()), 3) + data;
  return id +
         (version == 3 ? be(static_cast<std::uint32_t>(data.size()), 4) : syncsafe(data.size())) +
         be(flags, 2) + data;
}

std::string tag(int version, std::uint8_t flags, const std::string& body) {
  return "ID3" + std::string{static_cast<char>(version), '\0', static_cast<char>(flags)} +
         syncsafe(body.size()) + body;
}

// A 2.4 tag with a footer, as appended at a file's end.
std::string withFooter(const std::string& body) {
  const std::string t = tag(4, 0x10, body);
  return t + "3DI" + t.substr(3, 7);
}

// A described text (TXXX) in Latin-1 or UTF-8.
std::string txxx(const std::string& desc, const std::string& value, char encoding = 0) {
  return encoding + desc + '\0' + value;
}

// The same in UTF-16 with a little-endian byte order mark (which holds 0xFF).
std::string txxx16(const std::string& desc, const std::string& value) {
  const auto utf16 = [](const std::string& s) {
    std::string u = "\xFF\xFE";
    for (const char c : s) u += std::string{c, '\0'};
    return u;
  };
  return '\1' + utf16(desc) + std::string(2, '\0') + utf16(value) + std::string(2, '\0');
}

std::string comm(const std::string& desc, const std::string& text) {
  return std::string("\0eng", 4) + desc + '\0' + text;
}

// RVA2: identification, then master volume with a 16-bit peak.
std::string rva2(double dB, std::uint16_t peak) {
  return std::string("track\0\1", 7) +
         be(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(dB * 512))), 2) +
         '\x10' + be(peak, 2);
}

std::string unsync(const std::string& d) {
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    out += d[i];
    if (static_cast<std::uint8_t>(d[i]) == 0xFF &&
        (i + 1 == d.size() || static_cast<std::uint8_t>(d[i + 1]) >= 0xE0 || d[i + 1] == '\0')) {
      out += '\0';
    }
  }
  return out;
}

// Checksums as the layouts define them, written here on their own.
std::uint32_t crc32(const std::string& s) {
  std::uint32_t c = 0xFFFFFFFF;
  for (const char ch : s) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
std::uint16_t crc16lsb(const std::string& s) {
  std::uint32_t c = 0;
  for (const char ch : s) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xA001u & (0u - (c & 1)));
  }
  return static_cast<std::uint16_t>(c);
}

// An information frame as LAME writes it (MPEG-1, 128 kb/s, stereo): Info
// with every field, then the LAME tag with the peak and the ReplayGain
// fields given (name 1 radio, 2 audiophile; originator 3) and its CRC.
std::string lameFrame(std::uint32_t peak, int radioTenths, int audiophileTenths) {
  std::string f(417, '\0');
  f.replace(0, 4, "\xFF\xFB\x90\x00", 4);
  f.replace(36, 8, std::string("Info\0\0\0\x0F", 8));
  const auto field = [](int name, int tenths) -> std::uint32_t {
    if (name == 0) return 0;
    return static_cast<std::uint32_t>(name << 13 | 3 << 10 | (tenths < 0 ? 1 << 9 : 0) |
                                      std::abs(tenths));
  };
  const std::size_t t = 156;
  f.replace(t, 11, "LAME3.100\x01\xAA");
  f.replace(t + 11, 4, be(peak, 4));
  f.replace(t + 15, 2, be(field(radioTenths ? 1 : 0, radioTenths), 2));
  f.replace(t + 17, 2, be(field(audiophileTenths ? 2 : 0, audiophileTenths), 2));
  f.replace(t + 34, 2, be(crc16lsb(f.substr(0, t + 34)), 2));
  return f;
}

std::string apeItem(const std::string& key, const std::string& value) {
  return le32(static_cast<std::uint32_t>(value.size())) + le32(0) + key + '\0' + value;
}
std::string ape(const std::vector<std::string>& items, bool header) {
  std::string all;
  for (const auto& i : items) all += i;
  const auto part = [&](bool isHeader) {
    return std::string("APETAGEX") + le32(2000) +
           le32(static_cast<std::uint32_t>(all.size() + 32)) +
           le32(static_cast<std::uint32_t>(items.size())) +
           le32((header ? 1u << 31 : 0) | (isHeader ? 1u << 29 : 0)) + std::string(8, '\0');
  };
  return (header ? part(true) : "") + all + part(false);
}

std::string rewritten(const std::string& file, double dB) {
  const auto plan = tags::planMp3(
      file.size(),
      [&](std::uint64_t at, std::size_t n, std::string& out) {
        if (at > file.size() || n > file.size() - at) return false;
        out = file.substr(at, n);
        return true;
      },
      dB);
  EXPECT_TRUE(plan.has_value());
  return plan ? tags::applySplices(file, *plan) : file;
}

const double kUp4 = 4 * mp3::kGainStepDb;  // x2 exactly: peaks double
const std::string kAudio = mp3bytes::layer3Frames(3);
const std::string kNorm =
    " 000003E8 000003E8 00002710 00002710 00000020 00000030 00003000 00002000 0000AAAA 0000BBBB";
// After +6.0206 dB: the power four times, the peaks twice.
const std::string kNormUp4 =
    " 00000FA0 00000FA0 00009C40 00009C40 00000020 00000030 00006000 00004000 0000AAAA 0000BBBB";

TEST(LoudnessTags, RewrittenForTheGainApplied) {
  const std::string title = frame(3, "TIT2", std::string("\0Canci\xF3n", 8));
  // A picture whose bytes hold false syncs (unsynchronised where the tag is).
  const std::string pic = std::string("\0image/png\0\3\0", 13) + "\xFF\xE0\xFF\x00\xFF\xFB\x90";
  const std::string v1 = mp3bytes::id3v1();
  const double inf = std::numeric_limits<double>::infinity();
  const struct Case {
    const char* name;
    std::string file;
    double dB;
    std::string expected;
  } cases[] = {
      {"2.3: Latin-1 TXXX in any letter case, the tag keeps its size",
       tag(3, 0,
           frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+1.41 dB")) + title +
               frame(3, "TXXX", txxx("replaygain_track_peak", "0.380000")) +
               frame(3, "TXXX", txxx("REPLAYGAIN_ALBUM_GAIN", "-0.5 dB")) +
               frame(3, "TXXX", txxx("REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB")) +
               std::string(50, '\0')) +
           kAudio,
       kUp4,
       tag(3, 0,
           frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "-4.61 dB")) + title +
               frame(3, "TXXX", txxx("replaygain_track_peak", "0.760000")) +
               frame(3, "TXXX", txxx("REPLAYGAIN_ALBUM_GAIN", "-6.52 dB")) +
               frame(3, "TXXX", txxx("REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB")) +
               std::string(49, '\0')) +
           kAudio},
      {"2.4: UTF-8 TXXX, RVA2, iTunNORM in COMM and TXXX, mp3gain's TXXX gone",
       tag(4, 0,
           frame(4, "TXXX", txxx("REPLAYGAIN_ALBUM_PEAK", "1.2", 3)) +
               frame(4, "RVA2", rva2(1.5, 12000)) + frame(4, "COMM", comm("iTunNORM", kNorm)) +
               frame(4, "TXXX", txxx("iTunNORM", kNorm, 3)) +
               frame(4, "TXXX", txxx("MP3GAIN_MINMAX", "100,200")) + title +
               std::string(20, '\0')) +
           kAudio,
       kUp4,
       tag(4, 0,
           frame(4, "TXXX", txxx("REPLAYGAIN_ALBUM_PEAK", "2.400000", 3)) +
               frame(4, "RVA2", rva2(1.5 - kUp4, 24000)) +
               frame(4, "COMM", comm("iTunNORM", kNormUp4)) +
               frame(4, "TXXX", txxx("iTunNORM", kNormUp4, 3)) + title +
               std::string(20 + 10 + 23 - 5, '\0')) +
           kAudio},
      {"2.2: TXX and COM rewritten, RVA removed",
       tag(2, 0,
           frame(2, "TXX", txxx("REPLAYGAIN_TRACK_GAIN", "-2.00 dB")) +
               frame(2, "RVA", std::string("\3\x10\1\0\1\0", 6)) +
               frame(2, "COM", comm("iTunNORM", kNorm)) + std::string(10, '\0')) +
           kAudio,
       kUp4,
       tag(2, 0,
           frame(2, "TXX", txxx("REPLAYGAIN_TRACK_GAIN", "-8.02 dB")) +
               frame(2, "COM", comm("iTunNORM", kNormUp4)) + std::string(10 + 12, '\0')) +
           kAudio},
      {"2.3 unsynchronised whole: the picture's stored bytes stay",
       tag(3, 0x80,
           unsync(frame(3, "APIC", pic) +
                  frame(3, "TXXX", txxx16("REPLAYGAIN_TRACK_GAIN", "+1.00 dB")) +
                  std::string(30, '\0'))) +
           kAudio,
       kUp4,
       tag(3, 0x80,
           unsync(frame(3, "APIC", pic) +
                  frame(3, "TXXX", txxx16("REPLAYGAIN_TRACK_GAIN", "-5.02 dB"))) +
               std::string(30, '\0')) +
           kAudio},
      {"2.4 frame unsynchronised (its UTF-16 mark holds 0xFF), with a data length",
       tag(4, 0,
           frame(4, "TXXX",
                 syncsafe(txxx16("REPLAYGAIN_TRACK_PEAK", "0.25").size()) +
                     unsync(txxx16("REPLAYGAIN_TRACK_PEAK", "0.25")),
                 0x0003) +
               std::string(40, '\0')) +
           kAudio,
       kUp4,
       tag(4, 0,
           frame(4, "TXXX",
                 syncsafe(txxx16("REPLAYGAIN_TRACK_PEAK", "0.500000").size()) +
                     unsync(txxx16("REPLAYGAIN_TRACK_PEAK", "0.500000")),
                 0x0003) +
               std::string(40 - 8, '\0')) +
           kAudio},
      {"2.3 compressed and encrypted frames stay as they are",
       tag(3, 0,
           frame(3, "TXXX",
                 std::string("\0\0\0\x20", 4) + txxx("REPLAYGAIN_TRACK_GAIN", "+1.41 dB"), 0x0080) +
               frame(3, "TXXX", std::string("\x01", 1) + txxx("REPLAYGAIN_ALBUM_GAIN", "+1.41 dB"),
                     0x0040) +
               frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+1.41 dB")) + std::string(8, '\0')) +
           kAudio,
       kUp4,
       tag(3, 0,
           frame(3, "TXXX",
                 std::string("\0\0\0\x20", 4) + txxx("REPLAYGAIN_TRACK_GAIN", "+1.41 dB"), 0x0080) +
               frame(3, "TXXX", std::string("\x01", 1) + txxx("REPLAYGAIN_ALBUM_GAIN", "+1.41 dB"),
                     0x0040) +
               frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "-4.61 dB")) + std::string(8, '\0')) +
           kAudio},
      {"no padding: the tag grows and the audio moves",
       tag(3, 0, frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+1.41 dB"))) + kAudio + v1,
       -2 * kUp4,
       tag(3, 0,
           frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+13.45 dB")) + std::string(1024, '\0')) +
           kAudio + v1},
      {"unreadable values go",
       tag(3, 0,
           frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "loud")) +
               frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_PEAK", "-1")) +
               frame(3, "RVA2", std::string("track\0\1\0", 8)) +
               frame(3, "COMM", comm("iTunNORM", " 12")) + title) +
           kAudio,
       kUp4, tag(3, 0, title + std::string(37 + 35 + 18 + 26, '\0')) + kAudio},
      {"APEv2 with a header before ID3v1: rewritten, mp3gain's items gone",
       kAudio +
           ape({apeItem("Artist", "Yo"), apeItem("REPLAYGAIN_TRACK_GAIN", "+1.41 dB"),
                apeItem("MP3GAIN_MINMAX", "090,210"), apeItem("replaygain_track_peak", "0.380000"),
                apeItem("MP3GAIN_UNDO", "+004,+004,N"), apeItem("MP3GAIN_ALBUM_MINMAX", "090,210")},
               true) +
           v1,
       kUp4,
       kAudio +
           ape({apeItem("Artist", "Yo"), apeItem("REPLAYGAIN_TRACK_GAIN", "-4.61 dB"),
                apeItem("replaygain_track_peak", "0.760000")},
               true) +
           v1},
      {"an ID3v2.4 tag with a footer at the end, which may not pad",
       kAudio + withFooter(frame(4, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+1.4 dB"))) + v1, kUp4,
       kAudio + withFooter(frame(4, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "-4.62 dB"))) + v1},
      {"APEv2 without a header, last in the file",
       kAudio + ape({apeItem("REPLAYGAIN_ALBUM_GAIN", "-3.00 dB")}, false), kUp4,
       kAudio + ape({apeItem("REPLAYGAIN_ALBUM_GAIN", "-9.02 dB")}, false)},
      {"the LAME tag's peak and ReplayGain fields, its CRC made anew",
       lameFrame(2819508, -47, 12) + kAudio, kUp4, lameFrame(2 * 2819508, -107, -48) + kAudio},
      {"the LAME tag's unset fields stay unset", lameFrame(0, -47, 0) + kAudio, kUp4,
       lameFrame(0, -107, 0) + kAudio},
      {"a LAME gain out of its field's range is cleared", lameFrame(100, 500, 0) + kAudio,
       -2 * kUp4, lameFrame(25, 0, 0) + kAudio},
      {"a silenced file keeps no loudness value",
       tag(4, 0,
           frame(4, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+1.41 dB")) +
               frame(4, "RVA2", rva2(1, 1)) + title) +
           lameFrame(2819508, -47, 12) + kAudio +
           ape({apeItem("REPLAYGAIN_TRACK_GAIN", "+1.41 dB"), apeItem("Artist", "Yo")}, true),
       -inf,
       tag(4, 0, title + std::string(41 + 22, '\0')) + lameFrame(0, 0, 0) + kAudio +
           ape({apeItem("Artist", "Yo")}, true)},
      {"nothing to rewrite: the same bytes", tag(3, 0, title + std::string(10, '\0')) + kAudio + v1,
       kUp4, tag(3, 0, title + std::string(10, '\0')) + kAudio + v1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = rewritten(c.file, c.dB);
    EXPECT_EQ(out.size(), c.expected.size());
    EXPECT_TRUE(out == c.expected);
    if (out != c.expected) {
      for (std::size_t i = 0; i < std::min(out.size(), c.expected.size()); ++i) {
        if (out[i] != c.expected[i]) {
          ADD_FAILURE() << "first difference at byte " << i;
          break;
        }
      }
    }
  }
}

// The extended header's CRC-32 follows the frames (2.3: the frames alone;
// 2.4: frames and padding), and 2.3's padding size the padding.
TEST(LoudnessTags, TheExtendedHeadersCrcIsMadeAnew) {
  for (const int version : {3, 4}) {
    SCOPED_TRACE(version);
    const auto build = [&](const std::string& gain, std::size_t padding) {
      const std::string frames = frame(version, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", gain));
      const std::string covered = version == 3 ? frames : frames + std::string(padding, '\0');
      const std::uint32_t crc = crc32(covered);
      std::string ext;
      if (version == 3) {
        ext = be(10, 4) + be(0x8000, 2) + be(static_cast<std::uint32_t>(padding), 4) + be(crc, 4);
      } else {
        std::string c(5, '\0');
        std::uint32_t v = crc;
        for (int i = 4; i >= 0; --i, v >>= 7)
          c[static_cast<std::size_t>(i)] = static_cast<char>(v & 0x7F);
        ext = syncsafe(12) + std::string("\x01\x20\x05", 3) + c;
      }
      return tag(version, 0x40, ext + frames + std::string(padding, '\0')) + kAudio;
    };
    EXPECT_TRUE(rewritten(build("+1.41 dB", 20), kUp4) == build("-4.61 dB", 20));
    EXPECT_TRUE(rewritten(build("+1.4 dB", 20), kUp4) == build("-4.62 dB", 19));
  }
}

// The program's own file rewritten: in place where the tags keep their size,
// written anew with the audio moved where one grows (some 6 MB of audio, more
// than one piece of the copy), and no other file left behind.
TEST(LoudnessTags, TheOwnFileRewrittenInPlaceOrAnew) {
  const std::string audio = mp3bytes::layer3Frames(15000);
  const std::string ape1 = ape({apeItem("REPLAYGAIN_TRACK_GAIN", "+1.41 dB")}, true);
  const struct {
    const char* name;
    std::string padding;
  } cases[] = {
      {"in place", std::string(20, '\0')},
      {"grown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sonarelo::test::TempDir dir;
    const std::string head =
        tag(3, 0, frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "+1.4 dB")) + c.padding);
    const std::string src = dir.file("fuente.mp3", head + audio + ape1);
    fsys::OwnFile own = fsys::createOwnFile(dir.path(), ".sonarelo_tmp_", ".mp3", true);
    ASSERT_TRUE(own);
    ASSERT_EQ(fsys::copyInto(src, own), fsys::CopyOutcome::Copied);
    const Result<void> r = tags::rewriteMp3LoudnessTags(own, dir.path(), kUp4);
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    const std::string head2 =
        tag(3, 0,
            frame(3, "TXXX", txxx("REPLAYGAIN_TRACK_GAIN", "-4.62 dB")) +
                std::string(c.padding.empty() ? 1024 : c.padding.size() - 1, '\0'));
    EXPECT_TRUE(fsys::readFile(own.path()).bytes ==
                head2 + audio + ape({apeItem("REPLAYGAIN_TRACK_GAIN", "-4.61 dB")}, true));
    EXPECT_EQ(fsys::listDir(dir.path()).entries.size(), 2u) << "the source and the own file only";
  }
}

TEST(LoudnessTags, ValuesAsTaggersWriteThem) {
  EXPECT_EQ(tags::parseGain(" -3.12 dB"), -3.12);
  EXPECT_EQ(tags::parseGain("+1.4"), 1.4);
  EXPECT_EQ(tags::parseGain("2 DB"), 2.0);
  EXPECT_EQ(tags::parseGain("2 dB x"), std::nullopt);
  EXPECT_EQ(tags::parseGain("dB"), std::nullopt);
  EXPECT_EQ(tags::formatGain(-0.001), "+0.00 dB");
  EXPECT_EQ(tags::formatGain(13.449), "+13.45 dB");
  EXPECT_EQ(tags::formatPeak(0.76), "0.760000");
}

}  // namespace
