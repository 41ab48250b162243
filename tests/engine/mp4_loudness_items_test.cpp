// An MP4's loudness items rewritten for a gain, on items and moov boxes
// written by hand from the iTunes metadata layout: each figure as a player
// reads it, what cannot be rewritten left out, every other item as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/mp4/loudness_items.h"
#include "mp4_boxes.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using namespace itunes;

namespace {

// A freeform item of any data type, with one data box per value.
std::string freeformOf(std::string_view name, const std::vector<std::string>& values,
                       int kind = 1) {
  std::string parts =
      box("mean", be32(0) + "com.apple.iTunes") + box("name", be32(0) + std::string(name));
  for (const std::string& v : values)
    parts += box("data", be32(static_cast<std::uint64_t>(kind)) + be32(0) + v);
  return box("----", parts);
}

const std::string kNorm =
    " 00000A3C 00000A3D 00003C1D 00003C1E 00000123 00000124 00007F9A 00007F9B 00000456 00000457";

TEST(Mp4LoudnessItems, EachFigureIsRewrittenForTheGainOrLeftOut) {
  const double twice = 20 * std::log10(2.0);  // the amplitude doubled, the power times 4
  struct Case {
    const char* name;
    std::string item;
    std::optional<double> dB;
    std::optional<std::string> want;  // none: left out
  };
  const Case cases[] = {
      {"track gain less the gain", freeform("replaygain_track_gain", "+1.41 dB"), 6.02,
       freeform("replaygain_track_gain", "-4.61 dB")},
      {"album gain in capitals, lowered", freeform("REPLAYGAIN_ALBUM_GAIN", "-3.21 dB"), -2,
       freeform("REPLAYGAIN_ALBUM_GAIN", "-1.21 dB")},
      {"a gain without its unit, its length changing", freeform("replaygain_track_gain", "-7.5"), 6,
       freeform("replaygain_track_gain", "-13.50 dB")},
      {"a gain that comes to nothing reads +0.00", freeform("replaygain_track_gain", "+3.00 dB"), 3,
       freeform("replaygain_track_gain", "+0.00 dB")},
      {"peak times the linear gain", freeform("replaygain_track_peak", "0.380000"), twice,
       freeform("replaygain_track_peak", "0.760000")},
      {"album peak, lowered", freeform("Replaygain_Album_Peak", "1.2"), -twice,
       freeform("Replaygain_Album_Peak", "0.600000")},
      {"every value of an item with two",
       freeformOf("replaygain_track_gain", {"-1.00 dB", "-2.00 dB"}), 1,
       freeformOf("replaygain_track_gain", {"-2.00 dB", "-3.00 dB"})},
      {"Sound Check: adjustments times 4, peaks twice, the rest as it was",
       freeform("iTunNORM", kNorm), twice,
       freeform("iTunNORM",
                " 000028F0 000028F4 0000F074 0000F078 00000123 00000124 0000FF34 0000FF36 "
                "00000456 00000457")},
      {"Sound Check's 0 (no adjustment) stays 0",
       freeform("iTunNORM",
                " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                "00000000 00000000"),
       twice,
       freeform("iTunNORM",
                " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                "00000000 00000000")},
      {"a gain that does not read", freeform("replaygain_album_gain", "loud"), 3, std::nullopt},
      {"a gain followed by other text", freeform("replaygain_album_gain", "-3.2 dB (old)"), 3,
       std::nullopt},
      {"a gain as binary data", freeformOf("replaygain_track_gain", {"-3.2 dB"}, 0), 3,
       std::nullopt},
      {"a loudness item without a value",
       box("----", box("mean", be32(0) + "com.apple.iTunes") +
                       box("name", be32(0) + "replaygain_track_gain")),
       3, std::nullopt},
      {"a negative peak", freeform("replaygain_track_peak", "-0.5"), 3, std::nullopt},
      {"Sound Check of nine words", freeform("iTunNORM", kNorm.substr(0, 81)), 3, std::nullopt},
      {"Sound Check with a word that is no hex",
       freeform("iTunNORM",
                " 00000A3C 00000A3C 00003C1D 00003C1D 0000012G 00000124 00007F9A "
                "00007F9B 00000456 00000457"),
       3, std::nullopt},
      {"Sound Check past 32 bits",
       freeform("iTunNORM",
                " 80000000 00000A3C 00003C1D 00003C1D 00000000 00000000 00007F9A "
                "00007F9B 00000000 00000000"),
       twice, std::nullopt},
      {"Sound Check lowered to nothing",
       freeform("iTunNORM",
                " 00000001 00000001 00000001 00000001 00000000 00000000 00000001 "
                "00000001 00000000 00000000"),
       -twice * 2, std::nullopt},
      {"silenced: no gain describes it", freeform("replaygain_track_gain", "+1.41 dB"),
       std::nullopt, std::nullopt},
      {"another freeform item", freeform("MusicBrainz Album Id", "89ad4ac3"), 3,
       freeform("MusicBrainz Album Id", "89ad4ac3")},
      {"the gapless figures, which the steps do not change",
       freeform("iTunSMPB", " 00000000 00000840"), 3, freeform("iTunSMPB", " 00000000 00000840")},
      {"a title, silenced too", item("\xA9nam", "replaygain_track_gain"), std::nullopt,
       item("\xA9nam", "replaygain_track_gain")},
      {"a freeform item that does not parse", box("----", std::string("\0\0\0\x40name", 8)), 3,
       box("----", std::string("\0\0\0\x40name", 8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = mp4::itemForGain(c.item, c.dB);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : "");
    if (got) {
      EXPECT_TRUE(*got == *c.want) << *got;
    }
  }
}

std::string be64(std::uint64_t v) {
  return be32(v >> 32) + be32(v & 0xFFFFFFFFu);
}

// A moov of one track with 32-bit chunk offsets and one with 64-bit ones, then
// what follows.
std::string moovWith(const std::vector<std::uint64_t>& offsets, const std::string& rest) {
  auto trak = [](std::string_view type, const std::string& table) {
    return box("trak", box("mdia", box("minf", box("stbl", box(type, table)))));
  };
  std::string stco = be32(0) + be32(offsets.size()), co64 = stco;
  for (const std::uint64_t o : offsets) stco += be32(o), co64 += be64(o);
  return box("moov",
             box("mvhd", std::string(100, '\0')) + trak("stco", stco) + trak("co64", co64) + rest);
}

// The copy through the filter, wherever the moov stands and whatever its
// ilsts: the loudness items rewritten in each, the rest of the file as it was
// but for the chunk offsets a moov before its data moves (none when a
// tagger's padding takes up the difference).
TEST(Mp4LoudnessItems, TheCopysMoovCarriesThemAndItsDataStaysFound) {
  const std::string hdlr = box("hdlr", be32(0) + be32(0) + "mdirappl" + std::string(9, '\0'));
  const std::string title = item("\xA9nam", "Canción");
  const std::string id = freeform("MusicBrainz Album Id", "89ad4ac3");
  const auto tags = [&](const std::string& gain, const std::string& peak) {
    return std::vector<std::string>{title, freeform("replaygain_track_gain", gain), id,
                                    freeform("replaygain_track_peak", peak)};
  };
  struct Case {
    const char* name;
    bool moovFirst;
    std::string gain;  // the source's track gain; the gain applied is 3 dB
    std::string wantGain;
    std::string extra;       // more of the moov after its udta
    bool refused = false;    // the copy stops
    std::size_t pad = 0;     // a tagger's 'free' box of this size (none when 0)
    bool padInUdta = false;  // beside the meta, else beside the ilst
    std::size_t wantPad = 0;
  };
  const std::string quickTimeMeta =
      box("meta", hdlr + box("ilst", freeform("replaygain_track_gain", "+5.00 dB")));
  const Case cases[] = {
      {"same length, moov last", false, "-1.00 dB", "-4.00 dB", ""},
      {"same length, moov first", true, "-1.00 dB", "-4.00 dB", ""},
      {"shorter, moov first", true, "+12.00 dB", "+9.00 dB", ""},
      {"longer, moov last", false, "+9.00 dB", "+6.00 dB", ""},
      {"longer, moov first", true, "-9.00 dB", "-12.00 dB", ""},
      {"QuickTime's meta as well, moov first", true, "-1.00 dB", "-4.00 dB", quickTimeMeta},
      {"a fragmented movie whose moov would grow", true, "-9.00 dB", "", box("mvex", ""), true},
      {"a fragmented movie whose moov keeps its size", true, "-1.00 dB", "-4.00 dB",
       box("mvex", "")},
      {"longer, moov first, the padding beside the ilst takes it up", true, "-9.00 dB", "-12.00 dB",
       "", false, 20, false, 19},
      {"shorter, the padding beside the meta takes it up", true, "+12.00 dB", "+9.00 dB", "", false,
       8, true, 9},
      {"a fragmented movie whose padding takes up the growth", true, "-9.00 dB", "-12.00 dB",
       box("mvex", ""), false, 30, false, 29},
      {"padding that cannot shrink below its header", true, "-9.00 dB", "-12.00 dB", "", false, 8,
       false, 8},
  };
  sonarelo::test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ftyp = box("ftyp", "M4A \0\0\0\0isom");
    const std::string mdat = box("mdat", std::string(300, 'a'));
    const auto fileOf = [&](const std::vector<std::string>& items, const std::string& extra,
                            std::size_t pad) {
      std::string ilst;
      for (const std::string& i : items) ilst += i;
      const std::string free = pad == 0 ? "" : box("free", std::string(pad - 8, '\0'));
      const std::string user =
          box("udta", box("meta", be32(0) + hdlr + box("ilst", ilst) + (c.padInUdta ? "" : free)) +
                          (c.padInUdta ? free : ""));
      const std::string probe = moovWith({0, 0}, user + extra);
      const std::uint64_t dataAt = ftyp.size() + (c.moovFirst ? probe.size() : 0) + 8;
      const std::vector<std::uint64_t> offsets = {dataAt, dataAt + 100};
      const std::string moov = moovWith(offsets, user + extra);
      return c.moovFirst ? ftyp + moov + mdat : ftyp + mdat + moov;
    };
    const std::string src = fileOf(tags(c.gain, "0.500000"), c.extra, c.pad);
    const std::string rewrittenExtra =
        c.extra == quickTimeMeta
            ? box("meta", hdlr + box("ilst", freeform("replaygain_track_gain", "+2.00 dB")))
            : c.extra;
    const std::string want = fileOf(tags(c.wantGain, "0.706269"), rewrittenExtra, c.wantPad);
    if (c.pad != c.wantPad) {
      EXPECT_EQ(want.size(), src.size()) << "the padding took it up";
    }

    const std::string from = tmp.file("copia.m4a", src);
    fsys::OwnFile to = fsys::createOwnFile(tmp.path(), ".t_", ".m4a", true);
    ASSERT_TRUE(to);
    mp4::LoudnessFilter filter(3);
    const fsys::CopyOutcome outcome = fsys::copyInto(from, to, filter);
    if (c.refused) {
      EXPECT_EQ(outcome, fsys::CopyOutcome::Refused);
    } else {
      ASSERT_EQ(outcome, fsys::CopyOutcome::Copied);
      EXPECT_EQ(fsys::readFile(to.path()).bytes, want);
    }
    fsys::removeFile(to.path());
  }
}

}  // namespace
