#include <windows.h>

#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/files/log_file.h"

namespace sonarelo {

void appendLine(const std::string& path, const std::string& bytes) {
  // The entry itself, never what a link at the name points to.
  const UniqueFileHandle h(CreateFileW(
      widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return;
  // A file on a disk only: not a pipe or a device (a write there may wait),
  // not a link or junction.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return;
  }
  // One write with FILE_APPEND_DATA: each line lands whole at the end.
  DWORD written = 0;
  WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace sonarelo
