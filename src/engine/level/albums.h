#pragma once
// Leveling by album: the files of one folder (each original's folder, letter
// case aside, as the list compares names) are an album, and every one of
// them gets the gain of the album's loudness (its files' 400 ms blocks gated
// together) held down, with the peak limit on, by the album's highest true
// peak. The differences inside an album stay exactly as they were.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/level/plan.h"
#include "engine/loudness/album.h"
#include "engine/loudness/measure.h"

namespace sonarelo {

struct Album {
  AlbumLoudness figures;       // of its measured files
  std::size_t files = 0;       // listed in it
  std::size_t unmeasured = 0;  // without a measure: left out of its figures
  bool blocksMissing = false;  // a sounding file's measure kept no blocks

  // The figures its files are leveled from; none while no file of it has a
  // measure, or when a sounding file's blocks are not known (each file is
  // then leveled by its own measure, as pooling without it would be wrong).
  [[nodiscard]] std::optional<GainBasis> basis() const;
};

struct Albums {
  std::vector<Album> albums;    // in the order their first file is listed
  std::vector<std::size_t> of;  // for each file, its album

  // The albums leveled without some of their files, which had no measure.
  [[nodiscard]] int leftShort() const;
  // For each file, its album's figures (Album::basis).
  [[nodiscard]] std::vector<std::optional<GainBasis>> bases() const;
};

// What names path's album: its folder, as the list compares names.
[[nodiscard]] std::string albumKey(const std::string& path);

// The albums of the listed files; measures[i] is paths[i]'s, null where it
// has none.
[[nodiscard]] Albums groupAlbums(const std::vector<std::string>& paths,
                                 const std::vector<MeasureRef>& measures);

// The plan for src, so measured, leveled from basis (its album's): the
// album's way and gain; the volume it reaches is the file's own with that
// gain. With exact steps asked for, a file no exact editor takes is encoded
// with the gain of the album's steps, so that it keeps its place in the
// album. A silent file is planned by its own measure, as it is alone.
[[nodiscard]] Result<LevelPlan> planFrom(const GainBasis& basis, const Measure& m,
                                         const LevelOptions& options, bool exactEditable);

}  // namespace sonarelo
