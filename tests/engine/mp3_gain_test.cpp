// The MP3 gain editor on frames made byte by byte: the CRC rule, the
// encoder's information frame at either offset, clamping, a last frame cut
// inside its side information, the files it refuses, and the tags at the end
// that no file can make costly to find.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/mp3/frame_header.h"
#include "engine/mp3/gain_editor.h"
#include "engine/mp3/tags.h"
#include "mp3_bytes.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

// Two kinds of frame: MPEG-1 Layer III, 128 kb/s, 44.1 kHz, stereo (417
// bytes, 32 bytes of side information, global_gain at bits 41 + 59 n), and
// MPEG-2, 64 kb/s, 22.05 kHz, mono (208 bytes, 9 bytes, bit 30).
struct Kind {
  std::uint8_t b1;  // with the protection bit set (no CRC)
  std::uint8_t b2, b3;
  std::size_t length, sideInfo;
  std::vector<std::size_t> gainBits;
};
const Kind kStereo{0xFB, 0x90, 0x00, 417, 32, {41, 100, 159, 218}};
const Kind kMono{0xF3, 0x80, 0xC0, 208, 9, {30}};

std::size_t sideStart(bool crc) {
  return crc ? 6 : 4;
}

int gainAt(const std::string& f, bool crc, std::size_t bit) {
  bit += sideStart(crc) * 8;
  int v = 0;
  for (int i = 0; i < 8; ++i, ++bit)
    v = (v << 1) | ((static_cast<std::uint8_t>(f[bit / 8]) >> (7 - bit % 8)) & 1);
  return v;
}

void setGain(std::string& f, bool crc, std::size_t bit, int value) {
  mp3bytes::setBits(f, sideStart(crc) * 8 + bit, 8, value);
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A frame with the given gains (the rest of the side information a pattern
// of ones but for a coder's big_values and part2_3_length, the main data
// another pattern), its CRC right when it has one.
std::string frame(const Kind& k, bool crc, const std::vector<int>& gains) {
  std::string f(k.length, '\x5A');
  f[0] = '\xFF';
  f[1] = static_cast<char>(crc ? k.b1 & 0xFE : k.b1);
  f[2] = static_cast<char>(k.b2);
  f[3] = static_cast<char>(k.b3);
  for (std::size_t i = 0; i < k.sideInfo; ++i) f[sideStart(crc) + i] = '\xF7';
  for (std::size_t i = 0; i < gains.size(); ++i) {
    setGain(f, crc, k.gainBits[i], gains[i]);
    // A coder's big_values and part2_3_length: the frames hold up as a run.
    mp3bytes::setBits(f, sideStart(crc) * 8 + k.gainBits[i] - 9, 9, 200);
    mp3bytes::setBits(f, sideStart(crc) * 8 + k.gainBits[i] - 21, 12, 300);
  }
  if (crc) {
    const std::uint16_t c = mp3::layer3Crc(bytes(f), *mp3::parseHeader(bytes(f)));
    f[4] = static_cast<char>(c >> 8);
    f[5] = static_cast<char>(c & 0xFF);
  }
  return f;
}

std::uint16_t storedCrc(const std::string& f) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(f[4]) << 8) |
                                    static_cast<std::uint8_t>(f[5]));
}
std::uint16_t computedCrc(const std::string& f) {
  return mp3::layer3Crc(bytes(f), *mp3::parseHeader(bytes(f)));
}

TEST(Mp3GainBytes, CrcIsTheOneOfLayerThree) {
  // CRC-16, polynomial 0x8005, from 0xFFFF, most significant bit first.
  EXPECT_EQ(mp3::crc16(bytes("123456789")), 0xAEE7);
}

// A sound CRC is made anew; a wrong one stays wrong by the same bits, so a
// damaged frame is not made to look sound. A last frame cut inside its side
// information has the gains it holds whole raised and its CRC left alone.
TEST(Mp3GainBytes, CrcsAreMadeAnewAndDamageIsKept) {
  const std::string sound = frame(kStereo, true, {150, 151, 152, 153});
  std::string damaged = frame(kStereo, true, {160, 161, 162, 163});
  damaged[4] ^= 0x12;
  damaged[5] ^= 0x34;
  const std::string cut = frame(kStereo, true, {170, 171, 172, 173}).substr(0, 6 + 8);
  const std::string file = sound + damaged + sound + cut;

  const mp3::EditedBytes r = mp3::editInMemory(file, 2);
  ASSERT_EQ(r.bytes.size(), file.size());
  EXPECT_FALSE(r.otherLayer);
  EXPECT_EQ(r.report.frames, 4u);
  const std::string first = r.bytes.substr(0, 417), second = r.bytes.substr(417, 417);
  const std::string last = r.bytes.substr(3 * 417);
  for (std::size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(gainAt(first, true, kStereo.gainBits[g]), 152 + static_cast<int>(g));
    EXPECT_EQ(gainAt(second, true, kStereo.gainBits[g]), 162 + static_cast<int>(g));
  }
  EXPECT_EQ(storedCrc(first), computedCrc(first));
  EXPECT_NE(storedCrc(first), storedCrc(sound));
  EXPECT_EQ(storedCrc(second) ^ computedCrc(second), 0x1234);
  // Bits 41..48 of the side information are there, 100..107 are not.
  EXPECT_EQ(gainAt(last, true, 41), 172);
  EXPECT_EQ(last.substr(0, 6), cut.substr(0, 6)) << "no CRC over a part of the side information";
  EXPECT_EQ(last.substr(13), cut.substr(13)) << "what follows the first gain, untouched";
}

struct InfoCase {
  const char* name;
  const Kind* kind;
  bool crc;
  std::size_t at;
  const char* tag;
};

class Mp3InfoFrame : public ::testing::TestWithParam<InfoCase> {};

// The encoder's information frame stays as it is, wherever LAME or another
// encoder put its tag, and so does the one of a second file joined to the
// first (it continues the first file's run); the frames after them are
// edited. A frame that continues a run and holds such a tag among sounding
// granules is audio.
TEST_P(Mp3InfoFrame, StaysAsItIs) {
  const InfoCase& c = GetParam();
  std::string info = frame(*c.kind, c.crc, std::vector<int>(c.kind->gainBits.size(), 0));
  std::fill_n(info.begin() + static_cast<std::ptrdiff_t>(sideStart(c.crc)), c.kind->sideInfo, '\0');
  info.replace(c.at, 4, c.tag);
  std::string sounding = frame(*c.kind, c.crc, std::vector<int>(c.kind->gainBits.size(), 140));
  sounding.replace(c.at, 4, c.tag);
  const std::string audio = frame(*c.kind, c.crc, std::vector<int>(c.kind->gainBits.size(), 140));
  const std::string file = info + audio + audio + info + audio + sounding;

  const mp3::EditedBytes r = mp3::editInMemory(file, -3);
  EXPECT_EQ(r.report.frames, 4u);
  EXPECT_EQ(r.bytes.substr(0, info.size()), info);
  EXPECT_EQ(gainAt(r.bytes.substr(info.size()), c.crc, c.kind->gainBits[0]), 137);
  EXPECT_EQ(gainAt(r.bytes.substr(info.size() + audio.size()), c.crc, c.kind->gainBits.back()),
            137);
  const std::size_t second = info.size() + 2 * audio.size();
  EXPECT_EQ(r.bytes.substr(second, info.size()), info) << "the second file's";
  EXPECT_EQ(gainAt(r.bytes.substr(second + info.size()), c.crc, c.kind->gainBits[0]), 137);
  EXPECT_EQ(gainAt(r.bytes.substr(second + info.size() + audio.size()), c.crc, c.kind->gainBits[0]),
            137);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, Mp3InfoFrame,
    ::testing::Values(InfoCase{"InfoAfterSideInfo", &kStereo, false, 36, "Info"},
                      // LAME's place in a protected file: as if there were no CRC.
                      InfoCase{"InfoAtLamesPlaceWithCrc", &kStereo, true, 36, "Info"},
                      InfoCase{"XingAfterSideInfoAndCrc", &kStereo, true, 38, "Xing"},
                      InfoCase{"XingMonoMpeg2", &kMono, false, 13, "Xing"},
                      InfoCase{"XingMonoMpeg2WithCrc", &kMono, true, 13, "Xing"},
                      InfoCase{"VbriAt36", &kMono, false, 36, "VBRI"}),
    [](const ::testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

// Gains stop at 0 and 255, and each field that would have gone past is
// counted, but for a granule that codes nothing (silence at any gain).
TEST(Mp3GainBytes, GainsClampAndAreCounted) {
  const std::string f = frame(kStereo, false, {254, 100, 1, 255});
  std::string silent = f;  // the first granule of the first channel: part2_3_length 0
  for (std::size_t bit = 4 * 8 + 20; bit < 4 * 8 + 32; ++bit)
    silent[bit / 8] &= static_cast<char>(~(0x80 >> (bit % 8)));
  const mp3::EditedBytes quiet = mp3::editInMemory(silent + silent, 4);
  EXPECT_EQ(quiet.report.clamped, 2u) << "only the last field of each frame";
  EXPECT_EQ(gainAt(quiet.bytes, false, 41), 255);

  const struct {
    int steps;
    std::array<int, 4> want;
    std::uint64_t clamped;
  } table[] = {{4, {255, 104, 5, 255}, 2}, {-3, {251, 97, 0, 252}, 1}, {0, {254, 100, 1, 255}, 0}};
  for (const auto& t : table) {
    const mp3::EditedBytes r = mp3::editInMemory(f + f, t.steps);
    EXPECT_EQ(r.report.clamped, 2 * t.clamped) << t.steps;
    EXPECT_EQ(r.report.frames, 2u);
    for (std::size_t g = 0; g < 4; ++g)
      EXPECT_EQ(gainAt(r.bytes, false, kStereo.gainBits[g]), t.want[g]);
  }
}

// An ID3v2 tag between frames is copied whole only where its size ends on a
// frame, another tag or the end of the audio; else its header is junk and the
// frames it would hide are edited. One too long to hold is checked at its end.
TEST(Mp3GainBytes, TagsBetweenFramesAreTakenOnlyWhereTheyEnd) {
  using namespace mp3bytes;
  const std::string frames = layer3Frames(3);
  const std::string edited = mp3::editInMemory(frames, 2).bytes;
  const std::string head = std::string("ID3\x03\0\0", 6);
  const std::size_t longSize = mp3::GainEditor::kMaxHeldTag + 100;
  const struct {
    const char* name;
    std::string between;   // after the first frames, before the last
    std::string after;     // after the last frames
    std::uint64_t frames;  // frames edited
    bool untrusted;
  } table[] = {
      {"a tag", id3v2(3, false), "", 6, false},
      {"two tags", id3v2(3, false) + id3v2(4, true), "", 6, false},
      {"a header whose size runs past the audio", head + "\x7f\x7f\x7f\x7f", "", 6, false},
      {"a tag cut short", id3v2(3, false).substr(0, 30), "", 6, false},
      {"a tag that ends inside a frame", head + syncsafe(500), "", 6, false},
      {"a tag that ends the audio", "", id3v2(3, false), 6, false},
      {"a long tag", head + syncsafe(longSize) + std::string(longSize, 'x'), "", 6, false},
      // Its frames are copied as they are: the file is refused.
      {"a long tag that ends on no frame",
       head + syncsafe(longSize) + std::string(longSize - 20, 'x'), "", 5, true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    const std::string file = frames + t.between + frames + t.after;
    const mp3::EditedBytes r = mp3::editInMemory(file, 2);
    EXPECT_EQ(r.report.frames, t.frames);
    EXPECT_EQ(r.untrustedTag, t.untrusted);
    if (!t.untrusted) {
      EXPECT_TRUE(r.bytes == edited + t.between + edited + t.after)
          << "the frames edited, the rest kept";
    }
  }
}

// A run of frames starts only with three in a row whose side information a
// coder could have written: headers met by chance in junk or an unknown tag,
// even two in a row, are copied as they are.
TEST(Mp3GainBytes, ARunStartsWithThreeSaneFrames) {
  const std::string frames = mp3bytes::layer3Frames(3);
  const std::string edited = mp3::editInMemory(frames, 2).bytes;
  const std::string junk(50, 'j');
  auto withBits = [&](std::size_t bit, int n, int value) {
    std::string f = frames;
    mp3bytes::setBits(f, 4 * 8 + bit, n, value);
    return f;
  };
  const struct {
    const char* name;
    std::string inside;  // between junk, between the edited runs
  } table[] = {
      {"two frames", mp3bytes::layer3Frames(2)},
      {"big_values past 288", withBits(32, 9, 289)},
      {"more main data than the frame holds", withBits(20 + 59 * 3, 12, 4095)},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    const std::string between = junk + t.inside + junk;
    const mp3::EditedBytes r = mp3::editInMemory(frames + between + frames, 2);
    EXPECT_EQ(r.report.frames, 6u);
    EXPECT_TRUE(r.bytes == edited + between + edited) << "the frames in the junk, as they were";
  }
}

// Frames with the reserved emphasis value are played by decoders, so edited.
TEST(Mp3GainBytes, ReservedEmphasisIsEdited) {
  std::string f = frame(kStereo, false, {150, 151, 152, 153});
  f[3] = static_cast<char>((f[3] & ~3) | 2);
  const mp3::EditedBytes r = mp3::editInMemory(f + f + f, 2);
  EXPECT_EQ(r.report.frames, 3u);
  EXPECT_EQ(gainAt(r.bytes.substr(417), false, kStereo.gainBits[0]), 152);
}

// What cannot be adjusted exactly is refused (the caller re-encodes it): one
// without Layer III audio, one with Layer II frames among its own, one whose
// sounding granule's gain would clamp, one whose long tag between frames ends
// on no frame (the frames it covers stay at their old gain). A source
// that cannot be read is no such refusal but the file's error.
TEST(Mp3GainBytes, RefusesWhatItCannotAdjust) {
  TempDir tmp;
  std::string layer2;  // MPEG-1 Layer II, 128 kb/s, 44.1 kHz: 417 bytes
  for (int i = 0; i < 3; ++i)
    layer2 += std::string("\xFF\xFD\x80\x00", 4) + std::string(413, '\x11');
  const std::string mp3Frames = frame(kStereo, false, {150, 150, 150, 150});
  const std::string loud = frame(kStereo, false, {150, 254, 150, 150});
  const std::size_t longSize = mp3::GainEditor::kMaxHeldTag + 100;
  const std::string longTag = std::string("ID3\x03\0\0", 6) + mp3bytes::syncsafe(longSize) +
                              std::string(longSize - 20, 'x');
  const struct {
    const char* name;
    std::string path;
    ErrorKind kind;
  } table[] = {{"missing", tmp.full("nada.mp3"), ErrorKind::General},
               {"text", tmp.file("texto.mp3", std::string(5000, 'x')), ErrorKind::FormRefused},
               {"layer 2 after layer 3", tmp.file("mezcla.mp3", mp3Frames + mp3Frames + layer2),
                ErrorKind::FormRefused},
               {"a sounding granule clamps", tmp.file("tope.mp3", mp3Frames + loud + mp3Frames),
                ErrorKind::FormRefused},
               {"a long tag that ends on no frame",
                tmp.file("etiqueta.mp3", mp3Frames + mp3Frames + longTag + mp3Frames + mp3Frames),
                ErrorKind::FormRefused}};
  for (const auto& t : table) {
    fsys::OwnFile out = fsys::createOwnFile(tmp.path(), "gain", ".mp3", false);
    ASSERT_TRUE(out);
    const auto r = mp3::writeWithGain(t.path, out, 2);
    ASSERT_FALSE(r.has_value()) << t.name;
    EXPECT_EQ(r.error().kind, t.kind) << t.name;
    EXPECT_FALSE(r.error().message.empty());
  }
}

// The tags at the end are found in any order, at most one of each kind (the
// two Lyrics3 versions are one kind): what stands before a second tag of a
// kind is audio to the editor, copied as it is. So no chain of small tags
// makes the scan read more than a few kilobytes, whatever the file's size.
TEST(Mp3Tags, AtMostOneOfEachKindAtTheEnd) {
  using namespace mp3bytes;
  std::string chain;
  for (int i = 0; i < 5000; ++i) chain += "LYRICSBEGINLYRICSEND";
  const std::string block = chain.substr(0, 20);
  const struct {
    const char* name;
    std::string audio;  // after the frames: taken for audio
    std::string tags;   // found as the tags at the end
  } table[] = {
      {"each kind once", "", id3v2(4, true) + apeV2(true) + lyrics3v2() + id3v1()},
      {"each kind once, another order", "", lyrics3v1() + apeV2(false) + id3v2(4, true) + id3v1()},
      {"a chain of Lyrics3 v1 blocks", chain.substr(20), block},
      {"a chain of Lyrics3 v1 blocks before ID3v1", chain.substr(20), block + id3v1()},
      {"two ID3v1", id3v1(), id3v1()},
      {"two APEv2", apeV2(false), apeV2(true) + id3v1()},
      {"both Lyrics3 versions", lyrics3v2(), lyrics3v1() + id3v1()},
      {"two appended ID3v2", id3v2(4, true), id3v2(4, true)},
  };
  const std::string frames = mp3bytes::layer3Frames(3);
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    const std::string file = frames + t.audio + t.tags;
    std::size_t read = 0;
    const auto end =
        mp3::audioEnd(file.size(), [&](std::uint64_t at, std::size_t n, std::string& out) {
          read += n;
          out.assign(file, static_cast<std::size_t>(at), n);
          return out.size() == n;
        });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, frames.size() + t.audio.size());
    EXPECT_LE(read, std::size_t{16} << 10) << "bytes read to find the tags";
    const mp3::EditedBytes r = mp3::editInMemory(file, 2);
    EXPECT_EQ(r.bytes.size(), file.size());
    EXPECT_EQ(r.report.frames, 3u);
    EXPECT_TRUE(r.bytes.substr(frames.size()) == file.substr(frames.size()))
        << "all copied as it was";
  }
}

// A file of Lyrics3 v1 blocks end to end costs the exact write about what as
// many zeros do (each block once cost a read of 5 KB), both timed here, in
// rounds taken in turn; the best round of each counts.
TEST(Mp3Tags, ALyrics3ChainCostsAboutWhatZerosDo) {
  TempDir tmp;
  const std::string frames = mp3bytes::layer3Frames(8);
  std::string chain = frames;
  while (chain.size() < (std::size_t{4} << 20)) chain += "LYRICSBEGINLYRICSEND";
  const std::string lyrics = tmp.file("letras.mp3", chain);
  const std::string zeros =
      tmp.file("ceros.mp3", frames + std::string(chain.size() - frames.size(), '\0'));
  const auto seconds = [&](const std::string& src) {
    fsys::OwnFile out = fsys::createOwnFile(tmp.path(), "gain", ".mp3", false);
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = mp3::writeWithGain(src, out, 2);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.has_value()) << messageOf(r);
    if (r) {
      EXPECT_EQ(r->frames, 8u);
    }
    fsys::removeFile(out.path());
    return s;
  };
  double chainBest = std::numeric_limits<double>::infinity(), zerosBest = chainBest;
  for (int round = 0; round < 3; ++round) {
    zerosBest = std::min(zerosBest, seconds(zeros));
    chainBest = std::min(chainBest, seconds(lyrics));
  }
  EXPECT_LT(chainBest, 10 * zerosBest)
      << "the chain: " << chainBest << " s, the zeros: " << zerosBest << " s";
}

}  // namespace
