#include "engine/level/run_book.h"

#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"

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

RunBook::Handled RunBook::handled(const fsys::FileId& id, const std::string& path) const {
  std::lock_guard lock(mu_);
  const auto it = handled_.find(id);
  if (it == handled_.end()) return Handled::No;
  return equalFold(it->second, winpath::clean(path)) ? Handled::UnderThisName
                                                     : Handled::UnderAnotherName;
}

bool RunBook::wasWritten(const fsys::FileId& id) const {
  std::lock_guard lock(mu_);
  return written_.contains(id);
}

void RunBook::markHandled(const fsys::FileId& id, const std::string& path) {
  std::lock_guard lock(mu_);
  handled_.try_emplace(id, winpath::clean(path));
}

void RunBook::markWritten(const fsys::FileId& id) {
  std::lock_guard lock(mu_);
  written_.insert(id);
}

}  // namespace sonarelo
