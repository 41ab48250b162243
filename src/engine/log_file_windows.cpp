#include <windows.h>

#include "engine/log_file.h"
#include "base/utf.h"

namespace sonarelo {

void appendLine(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // One write with FILE_APPEND_DATA: each line lands whole at the end.
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace sonarelo
