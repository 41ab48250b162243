// A ReplayGain-tagged MP3 leveled by each way with the real FFmpeg: its
// loudness tags, read back, make a ReplayGain player play the leveled file
// as it played the original (measured loudness plus tag gain the same), its
// peaks follow the gain, mp3gain's values of the old frames are gone, and the
// exact-steps copy differs from the original only in the frames' gains and in
// the bytes of its loudness tags.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"
#include "engine/loudness/volume.h"
#include "engine/mp3/gain_editor.h"
#include "engine/mp3/tags.h"
#include "engine/tags/loudness_tags.h"
#include "mp3_bytes.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

std::uint32_t be(const std::string& s, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::size_t id3Length(const std::string& file) {
  return static_cast<std::size_t>(mp3::id3v2Length(bytesOf(file)).value_or(0));
}

// The ID3v2.3 or 2.4 tag's Latin-1 or UTF-8 TXXX values by description (as
// FFmpeg writes them: no unsynchronisation, no extended header).
std::map<std::string, std::string> txxxValues(const std::string& file) {
  std::map<std::string, std::string> values;
  const std::size_t end = id3Length(file);
  const int major = end ? file[3] : 0;
  for (std::size_t at = 10; major && at + 10 <= end && file[at] != '\0';) {
    std::size_t size = be(file, at + 4, 4);
    if (major == 4)
      size = (size & 0x7F) | (size >> 8 & 0x7F) << 7 | (size >> 16 & 0x7F) << 14 |
             (size >> 24 & 0x7F) << 21;
    if (file.compare(at, 4, "TXXX") == 0) {
      const std::string data = file.substr(at + 11, size - 1);
      const std::size_t z = data.find('\0');
      std::string value = data.substr(z + 1);
      while (!value.empty() && value.back() == '\0') value.pop_back();
      values[data.substr(0, z)] = value;
    }
    at += 10 + size;
  }
  return values;
}

// The APEv2 tag's items before an ID3v1 tag or at the end.
std::map<std::string, std::string> apeValues(const std::string& file) {
  std::map<std::string, std::string> values;
  const std::size_t footer =
      file.size() - 32 - (file.compare(file.size() - 128, 3, "TAG") == 0 ? 128 : 0);
  if (file.compare(footer, 8, "APETAGEX") != 0) return values;
  const auto le = [&](std::size_t at) {
    return be(std::string{file[at + 3], file[at + 2], file[at + 1], file[at]}, 0, 4);
  };
  std::size_t at = footer + 32 - le(footer + 12);
  for (std::uint32_t i = 0, n = le(footer + 16); i < n; ++i) {
    const std::size_t length = le(at), key = at + 8, z = file.find('\0', key);
    values[file.substr(key, z - key)] = file.substr(z + 1, length);
    at = z + 1 + length;
  }
  return values;
}

// Where the LAME tag of the first frame begins (an information frame with
// every Xing field, as LAME and FFmpeg write it for stereo MPEG-1).
std::size_t lameTagAt(const std::string& file) {
  return id3Length(file) + 4 + 32 + 120;
}

std::uint16_t lameCrc(const std::string& s) {
  std::uint32_t c = 0;
  for (const char ch : s) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xA001u & (0u - (c & 1)));
  }
  return static_cast<std::uint16_t>(c);
}

// The LAME tag's Radio (0) or Audiophile (1) gain; none when not set.
std::optional<double> lameGain(const std::string& file, int which) {
  const std::uint32_t f = be(file, lameTagAt(file) + 15 + 2 * which, 2);
  if ((f >> 13) == 0) return std::nullopt;
  return (f & 0x1FF) / 10.0 * ((f & 0x200) ? -1 : 1);
}

void putBe(std::string& s, std::size_t at, std::uint32_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) s[at + n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A value of a map, or "" (which no check takes for a number).
std::string valueOf(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

class RealLoudnessTags : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    ffmpeg = testsupport::realFFmpeg();
  }
  std::string ffmpeg;
  TempDir tmp;
};

TEST_F(RealLoudnessTags, APlayerPlaysTheLeveledFileAsBefore) {
  // Tagged as a ReplayGain scanner and mp3gain tag it: ID3v2 TXXX through
  // FFmpeg, then the LAME header's fields and an APEv2 tag byte by byte.
  const std::string made = tmp.full("hecho.mp3");
  ASSERT_TRUE(testsupport::runRealFFmpeg({"-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=997:duration=6",
                                          "-af",
                                          "volume=-20dB",
                                          "-ac",
                                          "2",
                                          "-metadata",
                                          "title=Canción",
                                          "-metadata",
                                          "REPLAYGAIN_TRACK_GAIN=+1.41 dB",
                                          "-metadata",
                                          "REPLAYGAIN_TRACK_PEAK=0.038000",
                                          "-metadata",
                                          "replaygain_album_gain=-0.50 dB",
                                          "-metadata",
                                          "replaygain_album_peak=0.050000",
                                          "-metadata",
                                          "MP3GAIN_MINMAX=100,200",
                                          "-c:a",
                                          "libmp3lame",
                                          "-b:a",
                                          "128k",
                                          "-id3v2_version",
                                          "3",
                                          nativePath(made)}));
  std::string file = fsys::readFile(made).bytes;
  const std::size_t lame = lameTagAt(file);
  ASSERT_TRUE(file.compare(lame - 120, 4, "Info") == 0 || file.compare(lame - 120, 4, "Xing") == 0);
  ASSERT_EQ(be(file, lame + 34, 2),
            lameCrc(file.substr(id3Length(file), lame + 34 - id3Length(file))));
  putBe(file, lame + 11, 318767, 4);                             // a peak of 0.038
  putBe(file, lame + 15, 1u << 13 | 3u << 10 | 14, 2);           // Radio +1.4 dB
  putBe(file, lame + 17, 2u << 13 | 3u << 10 | 1u << 9 | 5, 2);  // Audiophile -0.5 dB
  putBe(file, lame + 34, lameCrc(file.substr(id3Length(file), lame + 34 - id3Length(file))), 2);
  const auto item = [](const std::string& key, const std::string& value) {
    return mp3bytes::le32(static_cast<std::uint32_t>(value.size())) + mp3bytes::le32(0) + key +
           '\0' + value;
  };
  const std::string items = item("REPLAYGAIN_TRACK_GAIN", "+1.41 dB") +
                            item("REPLAYGAIN_TRACK_PEAK", "0.038000") +
                            item("MP3GAIN_MINMAX", "100,200") +
                            item("MP3GAIN_UNDO", "+004,+004,N") + item("Artist", "Yo");
  const auto apeFrame = [&](bool header) {
    return std::string("APETAGEX") + mp3bytes::le32(2000) +
           mp3bytes::le32(static_cast<std::uint32_t>(items.size() + 32)) + mp3bytes::le32(5) +
           mp3bytes::le32(1u << 31 | (header ? 1u << 29 : 0)) + std::string(8, '\0');
  };
  file += apeFrame(true) + items + apeFrame(false) + mp3bytes::id3v1();
  const std::string src = tmp.file("etiquetado.mp3", file);
  const MeasureResult before = measureFile(ffmpeg, src);
  ASSERT_TRUE(before.has_value()) << messageOf(before);
  const double srcI = (*before)->I;

  for (const bool steps : {true, false}) {
    SCOPED_TRACE(steps ? "exact steps" : "re-encoded");
    const ProcessFileResult r = ProcessFile(
        ffmpeg, src, *before, Destination::intoFolder(tmp.full(steps ? "pasos" : "recodificado")),
        {100, false, steps});
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    ASSERT_EQ(r->plan.way, steps ? LevelWay::ExactSteps : LevelWay::Reencode);
    const std::string out = fsys::readFile(r->path).bytes;
    const MeasureResult after = measureFile(ffmpeg, r->path);
    ASSERT_TRUE(after.has_value()) << messageOf(after);
    const double gained = (*after)->I - srcI;
    ASSERT_GT(gained, 6) << "raised by some 12 dB";
    const double amplitude = std::pow(10.0, gained / 20);

    // The playback figure, loudness plus tag gain, stays (within the
    // meter's tenth of a dB, and the LAME field's own tenth).
    const auto plays = [&](std::optional<double> tagBefore, std::optional<double> tagAfter,
                           double slack) {
      ASSERT_TRUE(tagBefore && tagAfter);
      EXPECT_NEAR((*after)->I + *tagAfter, srcI + *tagBefore, 0.1 + slack);
    };
    const auto id3 = txxxValues(out);
    plays(tags::parseGain("+1.41 dB"), tags::parseGain(valueOf(id3, "REPLAYGAIN_TRACK_GAIN")),
          1e-9);
    plays(tags::parseGain("-0.50 dB"), tags::parseGain(valueOf(id3, "replaygain_album_gain")),
          1e-9);
    EXPECT_NEAR(
        tags::parsePeak(valueOf(id3, "REPLAYGAIN_TRACK_PEAK")).value_or(0) / (0.038 * amplitude), 1,
        0.015);
    EXPECT_NEAR(
        tags::parsePeak(valueOf(id3, "replaygain_album_peak")).value_or(0) / (0.05 * amplitude), 1,
        0.015);
    EXPECT_EQ(id3.count("MP3GAIN_MINMAX"), 0u);
    EXPECT_NE(out.substr(0, id3Length(out)).find(std::string("C\0a\0n\0c\0i\0", 10)),
              std::string::npos)
        << "the title (UTF-16, as FFmpeg writes it)";
    if (!steps) continue;  // FFmpeg writes neither an APEv2 tag nor the LAME fields

    const auto apeOut = apeValues(out);
    plays(1.41, tags::parseGain(valueOf(apeOut, "REPLAYGAIN_TRACK_GAIN")), 1e-9);
    EXPECT_NEAR(
        tags::parsePeak(valueOf(apeOut, "REPLAYGAIN_TRACK_PEAK")).value_or(0) / (0.038 * amplitude),
        1, 0.015);
    EXPECT_EQ(apeOut.count("MP3GAIN_MINMAX") + apeOut.count("MP3GAIN_UNDO"), 0u);
    EXPECT_EQ(valueOf(apeOut, "Artist"), "Yo");
    plays(1.4, lameGain(out, 0), 0.05);
    plays(-0.5, lameGain(out, 1), 0.05);
    const std::size_t outLame = lameTagAt(out);
    EXPECT_NEAR(be(out, outLame + 11, 4) / (318767 * amplitude), 1, 0.015);
    EXPECT_EQ(be(out, outLame + 34, 2),
              lameCrc(out.substr(id3Length(out), outLame + 34 - id3Length(out))));

    // Byte for byte: the original with its frames' gains raised, but for the
    // ID3v2 tag (the same size, its padding taking the longer values), the
    // LAME tag's four fields and the APEv2 tag.
    const mp3::EditedBytes edited =
        mp3::editInMemory(file, static_cast<int>(std::lround(gained / mp3::kGainStepDb)));
    ASSERT_GE(out.size(), edited.audioEnd + 128);
    EXPECT_EQ(id3Length(out), id3Length(file));
    std::size_t outside = 0;
    for (std::size_t i = id3Length(file); i < edited.audioEnd; ++i) {
      const bool inLame =
          (i >= outLame + 11 && i < outLame + 19) || (i >= outLame + 34 && i < outLame + 36);
      if (!inLame && out[i] != edited.bytes[i]) ++outside;
    }
    EXPECT_EQ(out.substr(out.size() - 128), file.substr(file.size() - 128)) << "the ID3v1 tag";
    EXPECT_EQ(outside, 0u) << "bytes changed outside the frames' gains and the loudness tags";
  }
}

}  // namespace
