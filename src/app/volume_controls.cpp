#include "app/volume_controls.h"

#include <cmath>

#include "app/busy.h"
#include "app/widgets.h"
#include "base/numfmt.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/loudness/volume.h"
#include "gui/label.h"
#include "gui/number_edit.h"
#include "gui/slider.h"

bool updatingTarget = false;

std::string configFile() {
  const std::string appData = sonarelo::fsys::getEnv("AppData");
  if (appData.empty()) return {};
  return sonarelo::winpath::join(sonarelo::winpath::join(appData, "Sonarelo"), "config.txt");
}

// The stored volume is a short number; a file longer than this is not ours
// and is never read whole.
constexpr size_t kStoredVolumeLimit = 64;

double loadTargetVolume() {
  const std::string path = configFile();
  if (path.empty()) return 100;
  const sonarelo::fsys::Contents c = sonarelo::fsys::readSmallFile(path, kStoredVolumeLimit);
  if (!c.ok) return 100;
  return sonarelo::parseStoredVolume(c.bytes).value_or(100);
}

void saveTargetVolume(double v) {
  const std::string path = configFile();
  if (path.empty()) return;
  sonarelo::fsys::createDirs(sonarelo::winpath::dir(path));
  // A new file put in place: a link planted at the name is replaced, never written through.
  sonarelo::fsys::writeFileAnew(path, std::to_string(static_cast<long long>(std::trunc(v))));
}

double targetVolume() {
  return volumeSlider ? static_cast<double>(volumeSlider->position()) : 0;
}

void updateLufsLabel() {
  const double p = targetVolume();
  if (!lufsLabel) return;
  if (p <= 0) {
    lufsLabel->setText("Volumen 0 = silencio");
    return;
  }
  lufsLabel->setText("Equivale a " + sonarelo::formatFixed(sonarelo::scaleToLUFS(p), 1) +
                     " LUFS   (100 = estándar radio / streaming -14 LUFS)");
}

void setTargetVolume(const std::string& source, double v) {
  if (updatingTarget) return;
  if (!volumeSlider || !volumeEdit || !lufsLabel) return;
  updatingTarget = true;
  v = std::clamp(v, 0.0, 200.0);
  if (source != "slider") volumeSlider->setPosition(static_cast<int>(std::trunc(v)));
  // The edit shows the whole number that the slider holds and a run uses.
  if (source != "num") volumeEdit->setValue(std::trunc(v));
  updatingTarget = false;
  updateLufsLabel();
  saveTargetVolume(v);
}

// The position is read back from the control (TBM_GETPOS), as every reader of it does.
void onSliderChanged(int) {
  setTargetVolume("slider", targetVolume());
}
void onVolumeEditChanged(double value) {
  setTargetVolume("num", value);
}
// What was typed (a fraction) ends as the whole number that the slider took.
void onVolumeEditFinished() {
  if (volumeEdit) volumeEdit->setValue(targetVolume());
}
// Disabled during a run; a click that still arrives must not change the target either.
void onPreset(int volume) {
  if (!busy) setTargetVolume("", static_cast<double>(volume));
}
