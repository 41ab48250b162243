#include "engine/level/run_book.h"

namespace sonarelo {

RunBook::RunBook(const std::vector<std::string>& sources) {
  for (const std::string& path : sources) {
    if (const auto id = fsys::fileId(path)) sources_.insert(*id);
  }
}

bool RunBook::isSource(const fsys::FileId& id) const {
  std::lock_guard lock(mu_);
  return sources_.contains(id);
}

bool RunBook::wasHandled(const fsys::FileId& id) const {
  std::lock_guard lock(mu_);
  return handled_.contains(id);
}

bool RunBook::wasWritten(const fsys::FileId& id) const {
  std::lock_guard lock(mu_);
  return written_.contains(id);
}

void RunBook::markHandled(const fsys::FileId& id) {
  std::lock_guard lock(mu_);
  handled_.insert(id);
}

void RunBook::markWritten(const fsys::FileId& id) {
  std::lock_guard lock(mu_);
  written_.insert(id);
}

}  // namespace sonarelo
