// An MP4's iTunes items put back into its re-encoded copy, on moov boxes
// written by hand: wherever the copy's moov keeps (or lacks) its ilst, and
// wherever its data stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/mp4/metadata_items.h"
#include "mp4_boxes.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using namespace itunes;

namespace {

std::string be64(std::uint64_t v) {
  return be32(v >> 32) + be32(v & 0xFFFFFFFFu);
}

// A moov of two tracks, one with 32-bit chunk offsets, one with 64-bit ones.
std::string moovWith(const std::vector<std::uint64_t>& offsets, const std::string& udtaBox) {
  auto trak = [](std::string_view type, const std::string& table) {
    return box("trak", box("mdia", box("minf", box("stbl", box(type, table)))));
  };
  std::string stco = be32(0) + be32(offsets.size()), co64 = stco;
  for (const std::uint64_t o : offsets) stco += be32(o), co64 += be64(o);
  return box("moov", box("mvhd", std::string(100, '\0')) + trak("stco", stco) + trak("co64", co64) +
                         udtaBox);
}

// The chunk offsets of the first stco and the first co64 in a moov.
std::vector<std::uint64_t> offsetsIn(const std::string& moov) {
  std::vector<std::uint64_t> out;
  for (const char* type : {"stco", "co64"}) {
    const size_t at = moov.find(type);
    if (at == std::string::npos) continue;
    const std::uint64_t count = be(moov, at + 8);
    const size_t width = type[1] == 't' ? 4 : 8;
    for (std::uint64_t i = 0; i < count; ++i) {
      const size_t p = at + 12 + i * width;
      out.push_back(width == 4 ? be(moov, p) : be(moov, p) << 32 | be(moov, p + 4));
    }
  }
  return out;
}

std::vector<std::string> keysOf(const std::string& file) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : items(file)) keys.push_back(key);
  return keys;
}

TEST(Mp4Items, TheOriginalsItemsReplaceTheCopysAndTheDataStaysFound) {
  // The original: a title, a freeform item, the genre by number and the old
  // encoding's gapless figures.
  const std::vector<std::string> original = {
      item("\xA9nam", "Canción"), freeform("MusicBrainz Album Id", "89ad4ac3"),
      item("gnre", std::string("\0\x11", 2), 0), freeform("iTunSMPB", " 00000000 00000840")};
  // FFmpeg's copy: the title and the genre as text, its encoder's name.
  const std::vector<std::string> own = {item("\xA9nam", "Canción"), item("\xA9too", "Lavf61"),
                                        item("\xA9gen", "Rock")};
  struct Case {
    const char* name;
    std::string udta;    // the copy's udta box
    bool dataAfterMoov;  // the moov first (FFmpeg's +faststart)
    bool keepsEncoder;   // the copy's own encoder name stays
  };
  const std::string hdlr = box("hdlr", be32(0) + be32(0) + "mdirappl" + std::string(9, '\0'));
  const Case cases[] = {
      {"an ilst, the moov first", udta(own), true, true},
      {"an ilst, the moov last", udta(own), false, true},
      {"a meta without an ilst", box("udta", box("meta", be32(0) + hdlr)), true, false},
      {"a udta without a meta", box("udta", box("\xA9xyz", "+40.4-003.7/")), true, false},
      {"no udta", "", true, false},
  };
  sonarelo::test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ftyp = box("ftyp", "M4A \0\0\0\0isom");
    const std::string mdat = box("mdat", std::string(300, 'a'));
    // The offsets point into the data, wherever it stands.
    const std::uint64_t dataAt =
        ftyp.size() + (c.dataAfterMoov ? moovWith({0, 0, 0}, c.udta).size() : 0) + 8;
    const std::vector<std::uint64_t> offsets = {dataAt, dataAt + 100, dataAt + 200};
    const std::string moov = moovWith(offsets, c.udta);
    const std::string file = c.dataAfterMoov ? ftyp + moov + mdat : ftyp + mdat + moov;
    const std::uint64_t moovEnd = file.find(moov) + moov.size();

    const std::string moved = mp4::moovWithItems(moov, original, moovEnd);
    ASSERT_FALSE(moved.empty());
    std::vector<std::string> expected = {"\xA9nam", "----:MusicBrainz Album Id", "gnre"};
    if (c.keepsEncoder) expected.push_back("\xA9too");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keysOf(moved), expected);
    ASSERT_EQ(boxes(moved, 0, moved.size()).size(), 1u) << "one moov, of its new size";
    const auto delta = static_cast<std::int64_t>(moved.size() - moov.size());
    std::vector<std::uint64_t> want;
    for (int track = 0; track < 2; ++track) {
      for (const std::uint64_t o : offsets) {
        want.push_back(c.dataAfterMoov ? o + static_cast<std::uint64_t>(delta) : o);
      }
    }
    EXPECT_EQ(offsetsIn(moved), want);
    EXPECT_TRUE(items(moved).at("\xA9nam") == original[0]) << "the original's box itself";

    // Copied through the filter: only the moov changes.
    const std::string from = tmp.file("copia.mp4", file);
    fsys::OwnFile to = fsys::createOwnFile(tmp.path(), ".t_", ".mp4", true);
    ASSERT_TRUE(to);
    mp4::ItemsFilter filter(original);
    ASSERT_EQ(fsys::copyInto(from, to, filter), fsys::CopyOutcome::Copied);
    std::string wantFile = file;
    wantFile.replace(file.find(moov), moov.size(), moved);
    EXPECT_TRUE(fsys::readFile(to.path()).bytes == wantFile);
    fsys::removeFile(to.path());
  }
}

TEST(Mp4Items, AnOriginalsItemsAreReadWhereTaggersKeepThem) {
  const std::vector<std::string> tags = {item("\xA9"
                                              "ART",
                                              "Artista"),
                                         freeform("ARTISTS", "Artista; Otra")};
  std::string ilst;
  for (const std::string& t : tags) ilst += t;
  const std::string hdlr = box("hdlr", be32(0) + be32(0) + "mdirappl" + std::string(9, '\0'));
  const std::string ftyp = box("ftyp", "M4A \0\0\0\0isom");
  struct Case {
    const char* name;
    std::string file;
    bool found;
  };
  const Case cases[] = {
      {"moov/udta/meta", ftyp + box("mdat", "x") + moovWith({}, udta(tags)), true},
      {"moov/meta, QuickTime's meta without version",
       ftyp + moovWith({}, box("meta", hdlr + box("ilst", ilst))), true},
      {"no ilst", ftyp + moovWith({}, ""), false},
      {"a box running past the end", ftyp + be32(1000) + "mdat", false},
      {"no MP4", std::string("ID3\x03\0\0\0\0\0\0", 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got =
        mp4::metadataItems(c.file.size(), [&](std::uint64_t at, std::size_t n, std::string& out) {
          if (at > c.file.size() || n > c.file.size() - at) return false;
          out = c.file.substr(static_cast<size_t>(at), n);
          return true;
        });
    EXPECT_EQ(got, c.found ? tags : std::vector<std::string>{});
  }
}

}  // namespace
