#pragma once
// The editors that level a file exactly, without re-encoding it: each raises
// the coded gains of one form (an MP3's frames, an MP4's AAC audio) by whole
// steps of kExactStepDb and leaves every other byte as it was.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "engine/files/fsys.h"
#include "engine/loudness/measure.h"

namespace sonarelo {

// What an editor did to a copy.
struct ExactEditReport {
  std::uint64_t units = 0;    // frames or access units whose gains were raised
  std::uint64_t clamped = 0;  // gains held at an end of their range where that
                              // changes no sound (a granule or stream that codes none)
};

class ExactEditor {
 public:
  virtual ~ExactEditor() = default;

  // Whether src, so measured, is of the editor's form: its name says it and
  // FFmpeg read it so (a name may hide another form, whose bytes the editor
  // must never touch).
  [[nodiscard]] virtual bool accepts(const std::string& src, const Measure& m) const = 0;

  // Writes into file (the program's own temporary file, from its start) a
  // copy of src raised by steps, asking stop before each piece. The errors,
  // after which the caller discards the file: ErrorKind::FormRefused when the
  // copy cannot keep one fixed gain for the whole file (a sounding part whose
  // gain would leave its range, a part of another form), so it is to be
  // re-encoded; ErrorKind::Stopped; a general error when a read or write failed.
  [[nodiscard]] virtual Result<ExactEditReport> write(const std::string& src, fsys::OwnFile& file,
                                                      int steps,
                                                      const fsys::StopAsked& stop) const = 0;
};

// The editor that accepts src so measured; none when it is to be re-encoded.
[[nodiscard]] const ExactEditor* exactEditorFor(const std::string& src, const Measure& m);

}  // namespace sonarelo
