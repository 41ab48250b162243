// An MP4 a tagger (MusicBrainz Picard) left with ReplayGain and Sound Check
// figures, leveled each way with the real FFmpeg: the leveled file's figures
// describe its own sound (its loudness plus its tag's gain is the
// original's, its peaks the original's times the gain), every other item is
// as it was, the file decodes as cleanly as the original, and the exact
// steps change nothing but the audio's gains and the moov.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/aac/gain_file.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/level/level.h"
#include "engine/level/plan.h"
#include "engine/loudness/measure.h"
#include "mp4_boxes.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using itunes::box;
using sonarelo::test::TempDir;

namespace {

std::uint64_t be(const std::string& s, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::string beBytes(std::uint64_t v, int n) {
  std::string out(static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

// The boxes of s[from, to) (32-bit sizes, as FFmpeg writes small files), the
// containers on the way to the chunk offsets rebuilt with the offsets moved
// by shift and any udta left out.
std::string movedInside(const std::string& s, std::size_t from, std::size_t to,
                        std::int64_t shift) {
  std::string out;
  for (const itunes::Box& b : itunes::boxes(s, from, to)) {
    if (b.type == "udta") continue;
    if (b.type == "trak" || b.type == "mdia" || b.type == "minf" || b.type == "stbl") {
      out += box(b.type, movedInside(s, b.start, b.end, shift));
    } else if (b.type == "stco" || b.type == "co64") {
      const int width = b.type == "stco" ? 4 : 8;
      std::string table = s.substr(b.start, 8);
      const std::uint64_t count = be(s, b.start + 4, 4);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t o = be(s, b.start + 8 + i * static_cast<std::uint64_t>(width), width);
        table += beBytes(o + static_cast<std::uint64_t>(shift), width);
      }
      out += box(b.type, table);
    } else {
      out += s.substr(b.at, b.end - b.at);
    }
  }
  return out;
}

// The file with these items as its moov's udta, as a tagger writes them: the
// chunk offsets moved when the moov stands before the data.
std::string tagged(const std::string& file, const std::vector<std::string>& items,
                   std::size_t pad = 0) {
  // The padding Picard leaves after the ilst, in its meta.
  std::string ilst;
  for (const std::string& i : items) ilst += i;
  const std::string hdlr =
      box("hdlr", itunes::be32(0) + itunes::be32(0) + "mdirappl" + std::string(9, '\0'));
  const std::string user =
      box("udta", box("meta", itunes::be32(0) + hdlr + box("ilst", ilst) +
                                  (pad == 0 ? "" : box("free", std::string(pad - 8, '\0')))));
  bool dataSeen = false;
  for (const itunes::Box& b : itunes::boxes(file, 0, file.size())) {
    dataSeen = dataSeen || b.type == "mdat";
    if (b.type != "moov") continue;
    const std::string inner = movedInside(file, b.start, b.end, 0) + user;
    const auto grown =
        static_cast<std::int64_t>(inner.size() + 8) - static_cast<std::int64_t>(b.end - b.at);
    const std::string moov = dataSeen
                                 ? box("moov", inner)
                                 : box("moov", movedInside(file, b.start, b.end, grown) + user);
    return file.substr(0, b.at) + moov + file.substr(b.end);
  }
  return {};
}

double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Sound Check's word i.
double word(const std::string& norm, int i) {
  return static_cast<double>(
      std::strtoul(norm.substr(1 + 9 * static_cast<std::size_t>(i), 8).c_str(), nullptr, 16));
}
// The gain Sound Check applies: the larger of a pair's adjustments, of the
// 1/1000 W scale and of the 1/2500 W one.
double soundCheckGain(const std::string& norm, int scale) {
  const double ref = scale == 0 ? 1000 : 2500;
  return -10 * std::log10(std::max(word(norm, 2 * scale), word(norm, 2 * scale + 1)) / ref);
}

class RealMp4Loudness : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::realFFmpeg().empty() && !testsupport::mediaFFmpeg().empty());
    ffmpeg = testsupport::realFFmpeg();
  }
  // What FFmpeg says decoding the whole file.
  static std::string decodeLog(const std::string& path) {
    return testsupport::runMediaFFmpeg(
               {"-hide_banner", "-v", "warning", "-i", nativePath(path), "-f", "null", "-"})
        .text;
  }
  std::string ffmpeg;
  TempDir tmp;
};

TEST_F(RealMp4Loudness, TheLeveledFilesFiguresDescribeItsSound) {
  const std::string plain = tmp.full("tono.m4a");
  ASSERT_TRUE(testsupport::makeTone(plain, {.dBFS = -26, .seconds = 5}));
  const std::string fast = tmp.full("tono rápido.m4a");
  ASSERT_TRUE(testsupport::runRealFFmpeg(
      {"-y", "-i", nativePath(plain), "-c", "copy", "-movflags", "+faststart", nativePath(fast)}));
  // Fragments placed by their own boxes, which a moov before them cannot
  // grow past without moving them.
  const std::string fragmented = tmp.full("tono en fragmentos.m4a");
  ASSERT_TRUE(testsupport::runRealFFmpeg({"-y", "-i", nativePath(plain), "-c", "copy", "-movflags",
                                          "frag_keyframe+empty_moov+default_base_moof",
                                          "-frag_duration", "500000", nativePath(fragmented)}));

  const std::vector<std::string> tags = {
      itunes::item("\xA9nam", "Canción de prueba"),
      itunes::item("\xA9"
                   "ART",
                   "Artista"),
      itunes::freeform("MusicBrainz Album Id", "89ad4ac3-39f7-470e-963a-56509c546377"),
      itunes::freeform("replaygain_track_gain", "+1.41 dB"),
      itunes::freeform("replaygain_track_peak", "0.380000"),
      // Past -10 dB once raised: the values grow a digit, the moov two bytes.
      itunes::freeform("REPLAYGAIN_ALBUM_GAIN", "-2.60 dB"),
      itunes::freeform("REPLAYGAIN_ALBUM_PEAK", "0.412000"),
      itunes::freeform("replaygain_reference_loudness", "89.0 dB"),
      itunes::freeform("iTunNORM",
                       " 000002D3 000002D4 0000070F 00000710 00000123 00000124 000030A3 000030A4 "
                       "00000456 00000457"),
  };
  const std::vector<std::string> loudness = {
      "----:replaygain_track_gain", "----:replaygain_track_peak", "----:REPLAYGAIN_ALBUM_GAIN",
      "----:REPLAYGAIN_ALBUM_PEAK", "----:iTunNORM"};
  struct Case {
    const char* name;
    const std::string* made;  // FFmpeg's file before it is tagged
    bool exact;               // leveled in the editor's steps
    std::size_t pad = 0;      // the tagger's padding
    bool refused = false;     // the exact steps refuse it: re-encoded
  };
  const Case cases[] = {
      {"moov last, exact steps", &plain, true},
      {"moov first, exact steps", &fast, true},
      {"moov first with padding, exact steps", &fast, true, 1024},
      {"moov last, re-encoded", &plain, false},
      {"moov first, re-encoded", &fast, false},
      {"moov first with padding, re-encoded", &fast, false, 1024},
      {"fragmented with padding, exact steps", &fragmented, true, 1024},
      {"fragmented, its moov to grow: re-encoded", &fragmented, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = tagged(fsys::readFile(*c.made).bytes, tags, c.pad);
    ASSERT_EQ(itunes::items(bytes).size(), tags.size());
    const std::string src = tmp.file(std::string("etiquetado ") + c.name + ".m4a", bytes);
    const MeasureResult before = measureFile(ffmpeg, src);
    ASSERT_TRUE(before.has_value()) << messageOf(before);
    const LevelOptions options{100, true, c.exact};

    const LeveledRow row = levelForRow(ffmpeg, src, *before,
                                       Destination::intoFolder(tmp.full(c.name)), options, nullptr);
    ASSERT_TRUE(row.result.has_value()) << messageOf(row.result);
    const bool exact = c.exact && !c.refused;
    EXPECT_EQ(row.result->plan.way, exact ? LevelWay::ExactSteps : LevelWay::Reencode);
    const std::string written = fsys::readFile(row.result->path).bytes;
    const MeasureResult after = measureFile(ffmpeg, row.result->path);
    // Unreadable: what another FFmpeg says of it tells a broken file from a
    // measure that failed.
    ASSERT_TRUE(after.has_value())
        << messageOf(after) << "; decoded: \"" << decodeLog(row.result->path) << "\", "
        << fsys::readFile(row.result->path).bytes.size() << " bytes";
    const double raised = (*after)->I - (*before)->I;
    ASSERT_GT(raised, 5) << "the tone is raised by some 12 dB";

    const auto in = itunes::items(bytes), out = itunes::items(written);
    // The playback figures: loudness plus the tag's gain, the original's.
    for (const char* gain : {"----:replaygain_track_gain", "----:REPLAYGAIN_ALBUM_GAIN"}) {
      ASSERT_TRUE(out.contains(gain)) << gain;
      const std::string value = itunes::valueOf(out.at(gain));
      EXPECT_TRUE(value.ends_with(" dB") && (value[0] == '+' || value[0] == '-')) << value;
      EXPECT_NEAR((*after)->I + number(value), (*before)->I + number(itunes::valueOf(in.at(gain))),
                  0.1)
          << gain << ": " << value;
    }
    for (const char* peak : {"----:replaygain_track_peak", "----:REPLAYGAIN_ALBUM_PEAK"}) {
      ASSERT_TRUE(out.contains(peak)) << peak;
      const std::string value = itunes::valueOf(out.at(peak));
      EXPECT_EQ(value.size(), 8u) << value;
      EXPECT_NEAR(20 * std::log10(number(value) / number(itunes::valueOf(in.at(peak)))), raised,
                  0.1)
          << peak << ": " << value;
    }
    ASSERT_TRUE(out.contains("----:iTunNORM"));
    const std::string normIn = itunes::valueOf(in.at("----:iTunNORM"));
    const std::string normOut = itunes::valueOf(out.at("----:iTunNORM"));
    ASSERT_EQ(normOut.size(), normIn.size()) << normOut;
    for (int scale : {0, 1}) {
      EXPECT_NEAR((*after)->I + soundCheckGain(normOut, scale),
                  (*before)->I + soundCheckGain(normIn, scale), 0.1)
          << normOut;
    }
    for (int i : {6, 7}) {
      EXPECT_NEAR(20 * std::log10(word(normOut, i) / word(normIn, i)), raised, 0.1) << normOut;
    }
    for (int i : {4, 5, 8, 9}) EXPECT_EQ(word(normOut, i), word(normIn, i)) << normOut;

    // Every other item as it was.
    for (const auto& [key, value] : in) {
      if (std::ranges::find(loudness, key) != loudness.end()) continue;
      ASSERT_TRUE(out.contains(key)) << key << " lost";
      EXPECT_TRUE(out.at(key) == value) << key << " changed";
    }
    EXPECT_EQ(decodeLog(src), "") << "the fixture decodes cleanly";
    EXPECT_EQ(decodeLog(row.result->path), decodeLog(src));

    if (exact) {
      // Nothing but the gains and the moov: the editor's bytes with the
      // output's items, put in as a tagger would.
      const Result<LevelPlan> plan = planOwn(src, **before, options);
      ASSERT_TRUE(plan.has_value());
      const aac::EditedBytes gains = aac::editInMemory(bytes, plan->steps);
      ASSERT_EQ(gains.refusal, "");
      std::vector<std::string> keysIn, keysOut, itemsOut;
      for (const auto& [key, value] : itunes::itemList(bytes)) keysIn.push_back(key);
      for (const auto& [key, value] : itunes::itemList(written)) {
        keysOut.push_back(key);
        itemsOut.push_back(value);
      }
      EXPECT_EQ(keysOut, keysIn) << "the items in their order";
      // The padding takes up what the items grew by: the file keeps its size.
      std::size_t grown = 0;
      for (const std::string& i : itemsOut) grown += i.size();
      for (const std::string& i : tags) grown -= i.size();
      if (c.pad != 0) {
        EXPECT_EQ(written.size(), bytes.size());
      }
      EXPECT_TRUE(written == tagged(gains.bytes, itemsOut, c.pad == 0 ? 0 : c.pad - grown));
    } else {
      EXPECT_TRUE(out.contains("\xA9too")) << "the encoder's name";
    }
  }
}

}  // namespace
