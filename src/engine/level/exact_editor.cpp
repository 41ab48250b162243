#include "engine/level/exact_editor.h"

#include <array>

#include "engine/aac/gain_file.h"
#include "engine/level/level.h"
#include "engine/level/plan.h"
#include "engine/mp3/gain_editor.h"
#include "engine/mp4/loudness_items.h"

namespace sonarelo {

static_assert(kExactStepDb == mp3::kGainStepDb);

namespace {

class Mp3Editor final : public ExactEditor {
 public:
  bool accepts(const std::string& src, const Measure& m) const override {
    return formExtension(src) == ".mp3" && m.Format == "mp3";
  }
  Result<ExactEditReport> write(const std::string& src, fsys::OwnFile& file, int steps,
                                const fsys::StopAsked& stop) const override {
    const Result<mp3::GainEditReport> r = mp3::writeWithGain(src, file, steps, stop);
    if (!r) return std::unexpected(r.error());
    return ExactEditReport{r->frames, r->clamped};
  }
};

// Every name but ".mp3" is leveled in the MP4 form; FFmpeg's mov demuxer
// names the forms it read ("mov,mp4,m4a,…").
class AacEditor final : public ExactEditor {
 public:
  bool accepts(const std::string& src, const Measure& m) const override {
    return formExtension(src) == ".mp4" && m.Format.find("mp4") != std::string::npos;
  }
  Result<ExactEditReport> write(const std::string& src, fsys::OwnFile& file, int steps,
                                const fsys::StopAsked& stop) const override {
    // The MP4's loudness items follow its audio, in the same copy.
    mp4::LoudnessFilter tags(steps * kExactStepDb);
    const Result<aac::GainEditReport> r = aac::writeWithGain(src, file, steps, stop, &tags);
    if (!r) return std::unexpected(r.error());
    return ExactEditReport{r->units, r->clamped};
  }
};

const Mp3Editor mp3Editor;
const AacEditor aacEditor;
const std::array<const ExactEditor*, 2> editors = {&mp3Editor, &aacEditor};

}  // namespace

const ExactEditor* exactEditorFor(const std::string& src, const Measure& m) {
  for (const ExactEditor* e : editors) {
    if (e->accepts(src, m)) return e;
  }
  return nullptr;
}

}  // namespace sonarelo
