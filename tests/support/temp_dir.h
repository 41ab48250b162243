#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends. Paths are UTF-8, native form.
#include <string>

namespace sonarelo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // Creates the file (and its missing parent folders) holding contents;
  // relative may use "/" as separator. Returns the file's full path.
  std::string file(const std::string& relative, const std::string& contents = "");

  // Creates the folder and its missing parents; returns its full path.
  std::string dir(const std::string& relative);

  // Creates a symbolic link to the folder target (a full path) at relative.
  // Returns its full path, or "" when the system does not allow it here.
  std::string folderLink(const std::string& target, const std::string& relative);
  // Creates a symbolic link to the existing file target (a full path) at
  // relative; under Wine, which makes no Windows links, a host link, which
  // Windows programs there see as the file itself. Returns its full path, or
  // "" when the system does not allow it here.
  std::string fileLink(const std::string& target, const std::string& relative);

  // The full path that relative names inside the folder (nothing created).
  std::string full(const std::string& relative) const;

 private:
  std::string path_;
};

// The same folder under another drive letter (under Wine, the drive that maps
// the host's root); empty where there is none.
std::string otherDriveFor(const std::string& folder);

}  // namespace sonarelo::test
