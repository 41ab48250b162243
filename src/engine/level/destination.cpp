#include "engine/level/destination.h"

#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"

namespace sonarelo {

namespace {

// A folder or file by its identity where it exists (links and other names
// for it then agree), else by its parent's identity and its folded name,
// else by its folded text.
std::string placeKey(const std::string& path) {
  auto idText = [](const fsys::FileId& id) {
    return std::to_string(id.volume) + ":" + std::to_string(id.index);
  };
  if (const auto id = fsys::fileId(path)) return idText(*id);
  if (const auto parent = fsys::fileId(winpath::dir(path))) {
    return idText(*parent) + "/" + foldCase(winpath::base(path));
  }
  return foldCase(winpath::clean(path));
}

}  // namespace

std::string Destination::folderFor(const std::string& src) const {
  switch (mode_) {
    case Mode::BesideOriginal:
      return winpath::join(winpath::split(src).folder, kOutputFolderName);
    case Mode::ChosenFolder:
      return folder_;
    case Mode::InPlace:
      break;
  }
  return winpath::split(src).folder;
}

std::string Destination::outputFor(const std::string& src) const {
  if (replaces()) return src;
  return winpath::join(folderFor(src), winpath::split(src).base);
}

std::string Destination::outputKey(const std::string& src) const {
  if (replaces()) return placeKey(src);
  return placeKey(folderFor(src)) + "|" + foldCase(winpath::split(src).base);
}

std::string Destination::label() const {
  switch (mode_) {
    case Mode::BesideOriginal:
      return "Guardar en: carpeta \"" + std::string(kOutputFolderName) + "\" junto a cada archivo";
    case Mode::ChosenFolder:
      return "Guardar en: " + folder_;
    case Mode::InPlace:
      break;
  }
  return "Los originales serán reemplazados";
}

std::string Destination::rowSuffix(const std::string& writtenPath) const {
  if (replaces()) return ", reemplazado";
  return "  >  " + winpath::base(winpath::dir(writtenPath));
}

std::string Destination::summaryParagraph(int leveled, const std::string& folderShown) const {
  if (leveled <= 0) return {};
  switch (mode_) {
    case Mode::BesideOriginal:
      return "\n\nLos archivos nivelados están en la carpeta \"" + std::string(kOutputFolderName) +
             "\" junto a cada original.";
    case Mode::ChosenFolder:
      return "\n\nLos archivos nivelados están en:\n" + folderShown;
    case Mode::InPlace:
      break;
  }
  return {};
}

}  // namespace sonarelo
