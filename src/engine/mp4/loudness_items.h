#pragma once
// The loudness items of an MP4's iTunes metadata made to describe its audio
// once leveled: the freeform ReplayGain items (replaygain_track_gain and
// _album_gain, in any letter case, lose the gain applied; the _peak ones are
// multiplied by it) and iTunes's Sound Check figures (iTunNORM), so a player
// that applies them plays the leveled file as it played the original. An item
// that cannot be rewritten soundly (a value that does not read, a figure that
// would leave its range) is left out rather than left wrong; every other item
// keeps its bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mp4/metadata_items.h"

namespace sonarelo::mp4 {

// One item (a box of the ilst, whole) for audio raised by dB (lowered when
// negative), or by none when the audio is silenced: the item itself when it
// is no loudness item, its rewritten form, or none when it is to be left out.
std::optional<std::string> itemForGain(std::string_view item, std::optional<double> dB);

// Every item so, in order, those left out gone.
std::vector<std::string> itemsForGain(const std::vector<std::string>& items,
                                      std::optional<double> dB);

// The copy of an MP4 whose audio the copy (another filter before this one, or
// none) raises by dB: its moov with moovWithItemsMapped's items for that gain.
class LoudnessFilter : public MoovFilter {
 public:
  explicit LoudnessFilter(double dB) : dB_(dB) {}

 protected:
  std::string changed(const std::string& moov, std::uint64_t moovEnd) override;

 private:
  double dB_;
};

}  // namespace sonarelo::mp4
