#include <fcntl.h>
#include <unistd.h>

#include "engine/log_file.h"
#include "engine/native_path.h"

namespace sonarelo {

void appendLine(const std::string& path, const std::string& bytes) {
  const int fd = ::open(nativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write: lines from several threads or processes never interleave.
  [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace sonarelo
