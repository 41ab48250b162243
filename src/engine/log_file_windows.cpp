#include <windows.h>

#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/log_file.h"

namespace sonarelo {

void appendLine(const std::string& path, const std::string& bytes) {
  const UniqueFileHandle h(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return;
  // One write with FILE_APPEND_DATA: each line lands whole at the end.
  DWORD written = 0;
  WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace sonarelo
