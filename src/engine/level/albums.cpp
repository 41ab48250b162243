#include "engine/level/albums.h"

#include <cmath>
#include <unordered_map>

#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"
#include "engine/loudness/volume.h"

namespace sonarelo {

std::optional<GainBasis> Album::basis() const {
  if (unmeasured == files || blocksMissing) return std::nullopt;
  // Silent as a file is: nothing louder than -69 LUFS to level from.
  return GainBasis{figures.I, figures.TP, !(figures.I >= -69)};
}

int Albums::leftShort() const {
  int n = 0;
  for (const Album& a : albums) {
    if (a.unmeasured > 0 && a.unmeasured < a.files) ++n;
  }
  return n;
}

std::vector<std::optional<GainBasis>> Albums::bases() const {
  std::vector<std::optional<GainBasis>> each;
  each.reserve(of.size());
  for (const std::size_t album : of) each.push_back(albums[album].basis());
  return each;
}

std::string albumKey(const std::string& path) {
  return foldCase(winpath::dir(path));
}

Albums groupAlbums(const std::vector<std::string>& paths, const std::vector<MeasureRef>& measures) {
  Albums result;
  result.of.reserve(paths.size());
  std::unordered_map<std::string, std::size_t> byFolder;
  std::vector<std::vector<MeasureRef>> members;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto [at, added] = byFolder.try_emplace(albumKey(paths[i]), result.albums.size());
    if (added) {
      result.albums.emplace_back();
      members.emplace_back();
    }
    Album& album = result.albums[at->second];
    ++album.files;
    const MeasureRef m = i < measures.size() ? measures[i] : nullptr;
    if (m) {
      members[at->second].push_back(m);
      // A measure made without the meter's 100 ms values (a file too short
      // for one block, or an FFmpeg that prints none) cannot be pooled.
      if (!m->Silent && m->Blocks.empty()) album.blocksMissing = true;
    } else {
      ++album.unmeasured;
    }
    result.of.push_back(at->second);
  }
  for (std::size_t a = 0; a < result.albums.size(); ++a) {
    result.albums[a].figures = albumLoudness(members[a]);
  }
  return result;
}

Result<LevelPlan> planFrom(const GainBasis& basis, const Measure& m, const LevelOptions& options,
                           bool exactEditable) {
  if (m.Silent) return planLevel(GainBasis::own(m), options, exactEditable);
  Result<LevelPlan> plan = planLevel(basis, options, exactEditable);
  if (plan && options.exactSteps && !exactEditable) {
    // The album's other files go in whole steps: one the editor cannot take
    // is encoded with the very gain of those steps, so the album keeps its shape.
    const Result<LevelPlan> steps = planLevel(basis, options, true);
    if (steps && steps->way != LevelWay::Silence) {
      plan->way = steps->way == LevelWay::AsItIs ? LevelWay::AsItIs : LevelWay::Reencode;
      plan->dB = steps->dB;
      plan->heldDown = steps->heldDown;
    }
  }
  if (plan && plan->way != LevelWay::Silence) {
    plan->reached = lufsToScale(m.I + plan->dB);
    plan->byAlbum = true;
  }
  return plan;
}

}  // namespace sonarelo
