// The AAC reader on units built bit by bit: what it refuses and why, what it
// takes for damage, where it finds the gains, and the codebooks against the
// standard's listing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/aac/bit_reader.h"
#include "engine/aac/gain_file.h"
#include "engine/aac/huffman.h"
#include "engine/aac/raw_block.h"

using namespace sonarelo;

namespace {

// Bits written most significant first, then padded to a byte.
class Bits {
 public:
  Bits& put(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
    return *this;
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out((bits_.size() + 7) / 8);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

constexpr aac::StreamConfig kStereo48k{2, 3, 2};

// A channel stream of one long window and no bands: its gain and nothing to scale.
Bits& emptyChannel(Bits& b, std::uint32_t gain, bool predictor = false, bool gainControl = false) {
  b.put(gain, 8);
  b.put(0, 1).put(0, 2).put(0, 1);  // reserved, long window, its shape
  b.put(0, 6).put(predictor ? 1 : 0, 1);
  return b.put(0, 1).put(0, 1).put(gainControl ? 1 : 0, 1);  // pulses, TNS, gain control
}

TEST(AacBlock, WhatIsRefusedOrDamaged) {
  struct Case {
    const char* name;
    Bits unit;
    const char* refusal;  // "" when the unit is read
    bool damaged;
  };
  Bits sce;
  emptyChannel(sce.put(0, 3).put(0, 4), 100).put(7, 3);
  Bits pair;
  emptyChannel(emptyChannel(pair.put(1, 3).put(0, 4).put(0, 1), 90), 91).put(7, 3);
  Bits coupling;
  coupling.put(2, 3).put(0, 20);
  Bits sbr;
  sbr.put(6, 3).put(2, 4).put(13, 4).put(0, 12).put(7, 3);
  Bits plainFill;
  plainFill.put(6, 3).put(2, 4).put(0, 16).put(7, 3);
  Bits prediction;
  emptyChannel(prediction.put(0, 3).put(0, 4), 100, true);
  Bits gainControl;
  emptyChannel(gainControl.put(0, 3).put(0, 4), 100, false, true);
  Bits longer = sce;
  longer.put(0, 8);  // a byte after the end
  Bits cut;
  cut.put(0, 3).put(0, 4).put(100, 5);
  Bits tooManyBands;
  tooManyBands.put(0, 3).put(0, 4).put(100, 8).put(0, 4).put(63, 6).put(0, 1);
  const Case cases[] = {
      {"one channel", sce, "", false},
      {"a pair", pair, "", false},
      {"fill without SBR", plainFill, "", false},
      {"coupling channel", coupling, "el audio AAC lleva un canal de acoplamiento", false},
      {"SBR in a fill element", sbr, "el audio AAC lleva SBR (HE-AAC)", false},
      {"prediction", prediction, "el audio AAC usa predicción", false},
      {"gain control", gainControl, "el audio AAC usa control de ganancia", false},
      {"a byte past the end", longer, "la unidad de audio no termina donde debe", true},
      {"cut short", cut, "la unidad de audio termina antes de tiempo", true},
      {"more bands than the window", tooManyBands, "más bandas de las que tiene la ventana", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = c.unit.bytes();
    const aac::BlockRead r = aac::readRawBlock(bytes, kStereo48k);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.damaged, c.damaged);
  }
}

TEST(AacBlock, GainsAreFoundAndRaisedInPlace) {
  Bits pair;
  emptyChannel(emptyChannel(pair.put(1, 3).put(0, 4).put(0, 1), 90), 254).put(7, 3);
  std::vector<std::uint8_t> bytes = pair.bytes();
  const aac::BlockRead r = aac::readRawBlock(bytes, kStereo48k);
  ASSERT_EQ(r.refusal, "");
  ASSERT_EQ(r.gains.size(), 2u);
  EXPECT_EQ(r.gains[0].bit, 8u);
  EXPECT_EQ(r.gains[0].gain, 90);
  EXPECT_EQ(r.gains[1].gain, 254);
  // Neither codes a band: the second is held at 255, and the unit is silent at any gain.
  ASSERT_TRUE(aac::canRaise(r, 3));
  aac::raise(bytes, r, 3);
  const aac::BlockRead after = aac::readRawBlock(bytes, kStereo48k);
  ASSERT_EQ(after.gains.size(), 2u);
  EXPECT_EQ(after.gains[0].gain, 93);
  EXPECT_EQ(after.gains[1].gain, 255);

  // A stream that scales bands must keep every scalefactor in range.
  aac::BlockRead sounding = r;
  sounding.gains[0].lowScale = 80;
  sounding.gains[0].highScale = 253;
  EXPECT_TRUE(aac::canRaise(sounding, 2));
  EXPECT_FALSE(aac::canRaise(sounding, 3));
  EXPECT_FALSE(aac::canRaise(sounding, -81));
}

TEST(AacConfig, OnlyPlainAacLc) {
  struct Case {
    const char* name;
    Bits asc;
    const char* refusal;
  };
  const auto lc = [](std::uint32_t object, std::uint32_t rate, bool frame960) {
    Bits b;
    b.put(object, 5).put(rate, 4).put(2, 4).put(frame960 ? 1 : 0, 1).put(0, 2);
    return b;
  };
  Bits signalled = lc(2, 3, false);
  signalled.put(0x2b7, 11).put(5, 5).put(1, 1).put(6, 4);
  const Case cases[] = {
      {"AAC-LC 48 kHz stereo", lc(2, 3, false), ""},
      {"HE-AAC", lc(5, 3, false), "el audio AAC lleva SBR o PS (HE-AAC)"},
      {"AAC Main", lc(1, 3, false), "el audio AAC no es de perfil LC"},
      {"960-sample frames", lc(2, 3, true), "el audio AAC usa tramas de 960 muestras"},
      {"SBR signalled after", signalled, "el audio AAC lleva SBR o PS (HE-AAC)"},
      {"a rate index past the table", lc(2, 13, false),
       "el audio AAC da su frecuencia de muestreo de otra forma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const aac::ConfigRead r = aac::readAudioSpecificConfig(c.asc.bytes());
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.config.has_value(), std::string(c.refusal).empty());
  }
}

TEST(AacFile, WhatIsNoMp4IsRefused) {
  for (const std::string& bytes :
       {std::string(), std::string(5000, '\0'), std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10),
        std::string("\x00\x00\x00\x10"
                    "ftypisom\x00\x00\x00\x00",
                    16)}) {
    const aac::EditedBytes r = aac::editInMemory(bytes, 2);
    EXPECT_NE(r.refusal, "");
    EXPECT_EQ(r.bytes, "");
  }
}

// Every codeword of the standard's listing decodes, through the generated
// tables, to its own index and length.
TEST(AacCodebooks, EveryCodewordDecodesToItsIndex) {
  std::ifstream listing(SONARELO_AAC_LISTING);
  ASSERT_TRUE(listing) << SONARELO_AAC_LISTING;
  std::string word;
  int book = -1, checked = 0;
  while (listing >> word) {
    if (word == "book") {
      std::string name;
      int count = 0;
      listing >> name >> count;
      book = name == "sf" ? 0 : std::stoi(name);
      continue;
    }
    const int index = std::stoi(word);
    int length = 0;
    std::string hex;
    listing >> length >> hex;
    const std::uint32_t code = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    Bits b;
    b.put(code, length).put(0x5A5A5, 20);  // what follows must not matter
    const std::vector<std::uint8_t> bytes = b.bytes();
    aac::BitReader in(bytes);
    ASSERT_EQ(aac::decodeIndex(in, book), index) << "book " << book;
    ASSERT_EQ(in.position(), static_cast<std::uint32_t>(length)) << "book " << book;
    ++checked;
  }
  EXPECT_EQ(checked, 121 + 6 * 81 + 2 * 64 + 2 * 169 + 289);
}

}  // namespace
