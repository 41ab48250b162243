#include "app/startup.h"

#include <cmath>

#include "app/adding.h"
#include "app/choices.h"
#include "app/dialogs.h"
#include "app/single_instance.h"
#include "app/stored_options.h"
#include "app/strip.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "app/window.h"
#include "embedded/iconPNG.h"
#include "embedded/logoPNG.h"
#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/store/measure_store.h"
#include "gui/application.h"
#include "gui/hand_over.h"
#include "gui/image_view.h"
#include "gui/main_window.h"
#include "gui/number_edit.h"

std::optional<gui::Image> decodePNG(const unsigned char* data, size_t size) {
  return gui::DecodePNG(data, size);
}

bool startProgram(const std::vector<std::string>& args,
                  const std::function<void(HWND)>& windowBuilt) {
  const sonarelo::FFmpegLocation ffmpeg = sonarelo::locateFFmpeg();
  useFFmpegProgram(ffmpeg.program);
  // The window stays in front of the user while its FFmpeg children work.
  sonarelo::setChildPriority(sonarelo::ChildPriority::BelowNormal);
  sonarelo::useUserMeasureStore();

  const double v = loadTargetVolume();
  if (auto built = buildWindow(v, loadOptions()); !built) {
    showMessage(nullptr, "No se pudo iniciar: " + built.error().message, MB_ICONERROR);
    return false;
  }
  // The whole number that the slider took (a stored 99.9 shows 99, as it levels).
  volumeEdit->setValue(std::trunc(v));
  updateLufsLabel();

  if (auto logo = decodePNG(logoPNG, logoPNG_size)) {
    logoView->setBitmap(gui::Bitmap::FromImage(*logo, 192));
  }
  stripView->setBitmap(gui::Bitmap::FromImage(makeStripImage(), 96));
  if (auto icon = decodePNG(iconPNG, iconPNG_size)) {
    (void)mainWindow->setIcon(*icon);
  }

  if (windowBuilt) windowBuilt(mainWindow->hwnd());

  if (!ffmpeg.besideProgram) {
    showMessage(mainWindow, "No se encontró ffmpeg.exe junto al programa. Reinstala Sonarelo.",
                MB_ICONERROR);
  }
  // The user may close the window while the warning is open: then nothing more.
  if (!args.empty() && mainWindow->isOpen()) addFiles(args);
  // The table once it lists files, as a keyboard user expects.
  if (mainWindow->isOpen()) {
    if (gui::Widget* focus = startFocus()) mainWindow->setFocus(*focus);
  }
  return true;
}

namespace {

// Brings the earlier start's window to the front (this start, just made by
// the user, may do that) and gives it the paths, made full: a path relative
// to this start's folder means nothing to the other process.
bool handOverTo(HWND window, const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  paths.reserve(args.size());
  for (const std::string& a : args) paths.push_back(sonarelo::fsys::absolutePath(a));
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  SetForegroundWindow(window);
  return gui::handOverPaths(window, paths);
}

}  // namespace

int runProgram(const std::vector<std::string>& args) {
  SingleInstance instance;
  if (const HWND earlier = instance.earlierWindow(); earlier && handOverTo(earlier, args)) {
    return 0;
  }
  auto app = gui::Application::Start();
  if (!app) {
    showMessage(nullptr, "No se pudo iniciar: " + app.error().message, MB_ICONERROR);
    return 1;
  }
  if (!startProgram(args, [&](HWND window) { instance.recordWindow(window); })) return 1;
  instance.release();
  return mainWindow->run();
}
