#pragma once
// What one leveling run has done so far, by file identity rather than by path
// text: which files the run lists, which it has already leveled and which it
// has written. With it a run never writes over a listed original or over its
// own earlier output, and levels each file once, whatever paths name them.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/files/fsys.h"

namespace sonarelo {

class RunBook {
 public:
  // Reads the identity of every listed file now (files that cannot be read
  // are left out: they cannot be overwritten either).
  explicit RunBook(const std::vector<std::string>& sources);

  // Whether a file was leveled in this run, and whether path is the name it
  // was leveled under (spelled the same, up to separators and letter case)
  // or another name of it (a hard link, a link to its folder, a short name,
  // another drive letter).
  enum class Handled { No, UnderThisName, UnderAnotherName };

  bool isSource(const fsys::FileId& id) const;
  Handled handled(const fsys::FileId& id, const std::string& path) const;
  bool wasWritten(const fsys::FileId& id) const;
  void markHandled(const fsys::FileId& id, const std::string& path);
  void markWritten(const fsys::FileId& id);

 private:
  mutable std::mutex mu_;
  std::set<fsys::FileId> sources_, written_;
  std::map<fsys::FileId, std::string> handled_;  // the name each was leveled under
};

}  // namespace sonarelo
