#pragma once
// The measures the program has made, kept between starts: a file added again
// unchanged takes its stored measure instead of an FFmpeg run. A measure is
// kept with what tells that very version of the file (its full path, its
// identity, size and time of change) and with the FFmpeg build and measuring
// command that made it; anything else is measured as ever.
//
// The store is one file in the user's cache folder, written whole through a
// new file put in place in one step. What is read back is never trusted: a
// file that is damaged, cut short or of another format is ignored (and
// replaced at the next save). Two programs may share it: each merges what it
// finds on disk when it saves, and the last writer wins.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/loudness/measure.h"

namespace sonarelo {

// About 200,000 files: past it, the entries used longest ago go.
inline constexpr std::size_t kStoreLimit = 200'000;
// The file is read whole; a larger one is not the program's. Writing keeps
// under it by dropping the entries used longest ago (a measure with its
// blocks' histogram takes some 300 to 900 bytes: 64 MB hold about 100,000).
inline constexpr std::uint64_t kStoreMaxBytes = 64ull << 20;

// One stored measure.
struct StoredMeasure {
  std::string path;         // the full path it was measured under
  fsys::FileState state;    // the version of the file it belongs to
  std::uint64_t build = 0;  // the FFmpeg build and measuring command (ffmpegBuildKey)
  std::int64_t stamp = 0;   // when last stored or used, seconds since 1970
  Measure measure;
};

// The store's file format. encodeStore writes entries in the given order;
// decodeStore gives them back, or none at all when anything of the bytes is
// not exactly such a file: every record is checked.
std::string encodeStore(const std::vector<StoredMeasure>& entries);
std::optional<std::vector<StoredMeasure>> decodeStore(std::string_view bytes);

class MeasureStore {
 public:
  // The store kept in file (read at first use), with at most limit entries
  // in at most maxBytes.
  explicit MeasureStore(std::string file, std::size_t limit = kStoreLimit,
                        std::uint64_t maxBytes = kStoreMaxBytes);

  // The measure stored for path in that state by that build; none otherwise.
  MeasureRef find(const std::string& path, const fsys::FileState& state, std::uint64_t build);
  // Keeps m for path in that state, in place of what path had.
  void put(const std::string& path, const fsys::FileState& state, std::uint64_t build,
           const Measure& m);
  // Writes the store when it changed: what the file holds now is merged in
  // first (the newer of two entries for a path wins), the oldest entries past
  // the limit go. False when it could not be written.
  bool save();

  std::size_t size();
  const std::string& file() const { return file_; }

 private:
  struct Entry {
    fsys::FileState state;
    std::uint64_t build = 0;
    std::int64_t stamp = 0;
    Measure measure;
  };
  void loadOnce();
  void merge(std::vector<StoredMeasure> entries);
  void trim();

  std::string file_;
  std::size_t limit_;
  std::uint64_t maxBytes_;
  std::mutex mu_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::unordered_map<std::string, Entry> entries_;
};

// What tells the FFmpeg at program (its identity, size and time of change)
// and the measuring command apart from any other, read once per program; 0
// when the program's file cannot be read (a name left to the PATH), and
// nothing is then stored.
std::uint64_t ffmpegBuildKey(const std::string& program);

// Where the user's store lives: $SONARELO_CACHE_DIR when set (tests point it
// elsewhere), else %LOCALAPPDATA%\Sonarelo on Windows and
// $XDG_CACHE_HOME/sonarelo (~/.cache/sonarelo) elsewhere; empty when none of
// these is known.
std::string measureStoreFile();

// The store both front ends measure through; none (the start) measures
// every file.
void useMeasureStore(std::shared_ptr<MeasureStore> store);
std::shared_ptr<MeasureStore> activeMeasureStore();
// The user's own store (measureStoreFile) in use; none when it has no place.
void useUserMeasureStore();
// Saves the store in use, if any.
void saveMeasureStore();

// Measures path with ffmpeg, or takes its stored measure when the file is the
// version stored. A new measure is stored when the file stayed as it was
// while measured.
[[nodiscard]] MeasureResult measureRemembered(const std::string& ffmpeg, const std::string& path);

// The measure of a file leveled by exact steps: the figures and every block
// moved by exactly steps × 20·log10(2^(1/4)) dB, the rest as it was.
Measure measureAfterSteps(const Measure& before, int steps);

// Stores the measure of out, just written by raising before's file by steps
// (0: an exact copy), when out is still the file written (written, its id).
void rememberLeveledBySteps(const std::string& ffmpeg, const std::string& out,
                            const fsys::FileId& written, const Measure& before, int steps);

}  // namespace sonarelo
