#pragma once
// Where the scalefactor bands of a window begin and end, by sampling rate
// (ISO/IEC 14496-3, the swb_offset tables for 1024- and 128-line windows),
// as two public listings of the standard's tables give them alike.
#include <cstdint>

namespace sonarelo::aac {

struct Bands {
  const std::uint16_t* longOffsets;  // longBands + 1 edges, from 0 to 1024
  int longBands;
  const std::uint16_t* shortOffsets;  // shortBands + 1 edges, from 0 to 128
  int shortBands;
};

// The bands of samplingFrequencyIndex rate (0..12; 7350 Hz takes 8 kHz's).
const Bands& bandsFor(int rate);

}  // namespace sonarelo::aac
