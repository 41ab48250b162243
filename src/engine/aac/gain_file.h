#pragma once
// Lossless gain for the AAC audio of an MP4: a copy of the file whose every
// audio access unit has each channel's global_gain raised by K, and nothing
// else changed (video, tags, the boxes, every sample's size and place).
#include <cstdint>
#include <string>

#include "base/error.h"
#include "engine/files/fsys.h"

namespace sonarelo::aac {

struct GainEditReport {
  std::uint64_t units = 0;    // access units whose gains were raised
  std::uint64_t clamped = 0;  // silent channel streams whose gain stayed at its end of range
};

// Writes into file (the program's own temporary file, from its start) a copy of the MP4 at
// source with its AAC audio raised by steps. An error of kind FormRefused when the file is no
// MP4 with AAC-LC audio the editor can adjust exactly (or holds an access unit that does not
// parse, or would leave its range): the caller then re-encodes it; Stopped when stop said so;
// a general error when a read or a write failed.
// With then, the edited bytes pass through it on their way into file (its
// start reads the source, whose boxes the edit leaves where they were); a
// then that stops the copy is a refusal too ("its tags cannot follow").
[[nodiscard]] Result<GainEditReport> writeWithGain(const std::string& source, fsys::OwnFile& file,
                                                   int steps, const fsys::StopAsked& stop = {},
                                                   fsys::CopyFilter* then = nullptr);

// The same over a file held in memory (the tests and the fuzzer): the edited
// bytes, or why not.
struct EditedBytes {
  std::string bytes;
  GainEditReport report;
  std::string refusal;  // empty when edited
};
EditedBytes editInMemory(std::string_view file, int steps);

}  // namespace sonarelo::aac
