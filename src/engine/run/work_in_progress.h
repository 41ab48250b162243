#pragma once
// Ending the program while work is in progress: every FFmpeg child dies with
// it, a file that FFmpeg was still writing is removed, and a finished file
// that is being put in place gets there whole.
#include <mutex>
#include <string>

namespace sonarelo {

// A file that an FFmpeg child is writing. While registered, the program's end
// removes it; once it has been put in place (or deleted), dismiss() it.
class PartialFile {
 public:
  explicit PartialFile(std::string path);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  void dismiss();

 private:
  std::string path_;
  bool registered_ = true;
};

// Held around the one step that puts a finished file in place: the program's
// end waits for that step and never cuts it in half.
[[nodiscard]] std::unique_lock<std::mutex> placementLock();

// Called once as the program ends: no FFmpeg child starts any more, the
// running ones are killed, a placement in progress finishes, and every
// registered partial file is removed. Further placements wait for ever (the
// process is about to end).
void endWork();

}  // namespace sonarelo
