#include "app/choices.h"

#include "app/testing/overrides.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "gui/check_box.h"

std::string outDir;

namespace {

std::string ffmpegFound = "ffmpeg";

bool checked(const gui::CheckBox* box) {
  return box && box->isChecked();
}

}  // namespace

sonarelo::Destination chosenDestination() {
  if (replaceCheck && replaceCheck->isChecked()) return sonarelo::Destination::inPlace();
  return outDir.empty() ? sonarelo::Destination() : sonarelo::Destination::intoFolder(outDir);
}

sonarelo::LevelOptions shownLevelOptions() {
  return {targetVolume(), checked(limitCheck), checked(losslessCheck), checked(albumCheck)};
}

const std::string& ffmpegProgram() {
  return ffmpegFound;
}

void useFFmpegProgram(const std::string& program) {
  ffmpegFound = program;
}

void setFFmpegProgramForTests(const std::string& program) {
  useFFmpegProgram(program);
}
