#pragma once
// What one leveling run has done so far, by file identity rather than by path
// text: which files the run lists, which it has already leveled and which it
// has written. With it a run never writes over a listed original or over its
// own earlier output, and levels each file once, whatever paths name them.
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

  bool isSource(const fsys::FileId& id) const;
  bool wasHandled(const fsys::FileId& id) const;
  bool wasWritten(const fsys::FileId& id) const;
  void markHandled(const fsys::FileId& id);
  void markWritten(const fsys::FileId& id);

 private:
  mutable std::mutex mu_;
  std::set<fsys::FileId> sources_, handled_, written_;
};

}  // namespace sonarelo
