#pragma once
// Where an MP4's AAC audio lies: the boxes of ISO/IEC 14496-12 (and
// QuickTime's sound descriptions) read as far as finding every audio track's
// decoder configuration and the place and size of each of its samples, in
// plain files (stsz or stz2, stsc, stco or co64) and fragmented ones (moof,
// traf, trun). Nothing of the file is changed here.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/aac/raw_block.h"
#include "engine/files/fsys.h"

namespace sonarelo::mp4 {

struct AudioSample {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint16_t track = 0;  // index into AudioSamples::configs
};

struct AudioSamples {
  std::vector<aac::StreamConfig> configs;  // one per AAC audio track
  std::vector<AudioSample> samples;        // every audio sample, in file order
  // Why the file's audio cannot be adjusted exactly (not an MP4, an audio
  // track in another codec, a sample outside the file, samples that overlap):
  // empty when it can.
  std::string refusal;
};

// The audio of the MP4 of size bytes that read reads; refusal set when it
// cannot be adjusted, or when read failed (readFailed then).
struct SamplesRead {
  AudioSamples audio;
  bool readFailed = false;
};
SamplesRead findAudioSamples(std::uint64_t size, const fsys::ReadAt& read);

}  // namespace sonarelo::mp4
