#include "engine/files/media.h"

#include "base/printable.h"
#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"
#include "engine/level/destination.h"

namespace sonarelo {

namespace {

// The program's own files (temporary outputs) start with this name.
constexpr std::string_view kOwnPrefix = ".sonarelo_";
// A folder whose files are left out of its tree (only its own files: the
// files of its subfolders are collected): a "Nivelados" folder holds leveled
// copies, which are never leveled again.
bool isOutputFolder(std::string_view name) {
  return equalFold(name, kOutputFolderName);
}

// Whether a non-folder entry met in a tree (outside an output folder) is
// collected, from its path and its name.
bool wanted(std::string_view path, std::string_view name) {
  return isMedia(path) && !name.starts_with(kOwnPrefix);
}

// Depth first through the tree at root, entries in byte order of their names,
// links never entered; every error is passed over.
void walk(const std::string& root, Collected& out) {
  const fsys::Info info = fsys::lstat(root);
  if (!info.ok) return;
  if (!info.isDir) {
    if (!wanted(root, winpath::base(root))) return;
    if (isOutputFolder(winpath::base(winpath::dir(root)))) {
      out.leveledLeftOut = true;
    } else {
      out.files.push_back(root);
    }
    return;
  }

  struct Level {
    std::string path;
    bool output;  // an output folder: none of its files is collected
    std::vector<fsys::DirEntry> entries;
    size_t next = 0;
  };
  std::vector<Level> stack;
  auto enter = [&stack](std::string path) {
    fsys::Listing listing = fsys::listDir(path);
    if (!listing.ok) return;
    // By the cleaned path: a root given as "Nivelados\." or "Nivelados\sub\.."
    // is the output folder too (paths built below it are clean already).
    const bool output = isOutputFolder(winpath::base(winpath::clean(path)));
    stack.push_back({std::move(path), output, std::move(listing.entries)});
  };

  enter(root);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fsys::DirEntry& entry = level.entries[level.next++];
    if (!entry.info.ok) continue;
    if (entry.info.isDir) {
      enter(winpath::join(level.path, entry.name));  // may move the stack: level is not used after
    } else if (wanted(entry.name, entry.name)) {
      // The name has the path's extension: the path is built only when wanted.
      if (level.output) {
        out.leveledLeftOut = true;
      } else {
        out.files.push_back(winpath::join(level.path, entry.name));
      }
    }
  }
}

}  // namespace

bool isMedia(std::string_view path) {
  const std::string extension = toLower(winpath::ext(path));
  return extension == ".mp3" || extension == ".mp4";
}

std::vector<std::string> collect(const std::vector<std::string>& paths) {
  return collectFiles(paths).files;
}

Collected collectFiles(const std::vector<std::string>& paths) {
  Collected out;
  for (const std::string& path : paths) {
    const fsys::Info info = fsys::stat(path);
    if (!info.ok) {
      // Gone, never there, or a link to nothing.
      out.missing.push_back(path);
      continue;
    }
    if (info.isDir) {
      walk(path, out);
    } else if (isMedia(path)) {
      out.files.push_back(path);  // a file given directly is taken without further tests
    } else {
      out.otherFileGiven = true;
    }
  }
  return out;
}

std::string nothingFoundMessage(const Collected& c) {
  if (!c.missing.empty()) {
    // Thousands of names would make a box far taller than any screen.
    constexpr size_t kNamed = 10;
    std::string text = c.missing.size() == 1 ? "No existe:" : "No existen:";
    for (size_t i = 0; i < c.missing.size() && i < kNamed; ++i) {
      text += "\n" + printable(c.missing[i]);
    }
    if (c.missing.size() > kNamed) {
      text += "\ny " + std::to_string(c.missing.size() - kNamed) + " más";
    }
    return text;
  }
  if (c.otherFileGiven) return "Solo se aceptan archivos MP3 y MP4.";
  std::string text = "No se encontraron archivos MP3 ni MP4 en la carpeta.";
  if (c.leveledLeftOut) {
    text += "\nLas carpetas \"Nivelados\" se omiten: guardan copias ya niveladas.";
  }
  return text;
}

}  // namespace sonarelo
