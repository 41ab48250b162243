#pragma once
// Lossless AAC gain: each channel stream of an AAC-LC access unit starts with
// an 8-bit global_gain, and every scalefactor of the channel (and its first
// noise energy) is coded as a difference from it; so raising it by K
// multiplies the channel's decoded output by exactly 2^(K/4), the same steps
// of 1.50515 dB as the MP3 editor's, with the coded spectrum and every bit
// length unchanged. To find each channel's gain the whole access unit is
// parsed, its spectral data included (the second channel of a pair starts
// where the first one's spectrum ends), and the parse must end exactly where
// the access unit does.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonarelo::aac {

// What the stream's AudioSpecificConfig says that the parse needs.
struct StreamConfig {
  int objectType = 0;  // 2 for AAC-LC, the one kind adjusted
  int rateIndex = 0;   // samplingFrequencyIndex, 0..12
  int channelConfiguration = 0;
};

// The configuration, or why the stream cannot be adjusted exactly (another
// object type than AAC-LC, SBR or PS signalled, 960-sample frames, an explicit
// rate, a damaged configuration).
struct ConfigRead {
  std::optional<StreamConfig> config;
  std::string refusal;  // in Spanish, when config is empty
};
ConfigRead readAudioSpecificConfig(std::span<const std::uint8_t> bytes);

// One channel stream's global_gain and what raising it would move.
struct GainField {
  std::uint32_t bit = 0;  // where its 8 bits start, from the access unit's first bit
  int gain = 0;
  // The lowest and highest scalefactor and noise energy the stream codes
  // (absent when it codes none): they move with the gain.
  int lowScale = 0, highScale = -1;
  int lowNoise = 0, highNoise = -1;
};

// An access unit (one raw_data_block) parsed: its channels' gains, or why it
// cannot be adjusted exactly (a coupling channel, SBR data, prediction, gain
// control, a reserved codebook) or is damaged (it does not end where it should).
struct BlockRead {
  std::vector<GainField> gains;
  std::string refusal;   // empty when the unit can be adjusted
  bool damaged = false;  // the refusal is damage, not a form the editor leaves alone
};
BlockRead readRawBlock(std::span<const std::uint8_t> unit, const StreamConfig& config);

// True when every field of the unit takes steps more and stays in range for
// a decoder (gains and scalefactors 0..255, noise energies as they may be).
// A stream that codes nothing from its gain is clamped instead: it is silent
// at any gain.
bool canRaise(const BlockRead& block, int steps);

// Raises each field of block in unit (the bytes it was read from) by steps;
// canRaise must hold.
void raise(std::span<std::uint8_t> unit, const BlockRead& block, int steps);

}  // namespace sonarelo::aac
