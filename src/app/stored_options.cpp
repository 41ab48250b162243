#include "app/stored_options.h"

#include <string_view>

#include "app/volume_controls.h"
#include "base/trim.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"

namespace {

constexpr std::string_view kLosslessMp3 = "sin-recodificar";
constexpr std::string_view kByAlbum = "por-album";
// A few short lines; a longer file is not ours and is never read whole.
constexpr size_t kOptionsLimit = 1024;

}  // namespace

std::string optionsFile() {
  const std::string volumeFile = configFile();
  if (volumeFile.empty()) return {};
  return sonarelo::winpath::join(sonarelo::winpath::dir(volumeFile), "opciones.txt");
}

StoredOptions loadOptions() {
  StoredOptions options;
  const std::string path = optionsFile();
  if (path.empty()) return options;
  const sonarelo::fsys::Contents c = sonarelo::fsys::readSmallFile(path, kOptionsLimit);
  if (!c.ok) return options;
  std::string_view rest = c.bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = sonarelo::trimSpace(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = sonarelo::trimSpace(line.substr(0, eq));
    const bool on = sonarelo::trimSpace(line.substr(eq + 1)) == "1";
    if (name == kLosslessMp3) options.exactSteps = on;
    if (name == kByAlbum) options.byAlbum = on;
  }
  return options;
}

void saveOptions(const StoredOptions& options) {
  const std::string path = optionsFile();
  if (path.empty()) return;
  sonarelo::fsys::createDirs(sonarelo::winpath::dir(path));
  auto line = [](std::string_view name, bool on) {
    return std::string(name) + (on ? "=1\n" : "=0\n");
  };
  sonarelo::fsys::writeFileAnew(
      path, line(kLosslessMp3, options.exactSteps) + line(kByAlbum, options.byAlbum));
}
