#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/ffmpeg/native_path.h"
#include "engine/files/log_file.h"

namespace sonarelo {

void appendLine(const std::string& path, const std::string& bytes) {
  // Never waits and never follows a link at the name: opening a FIFO with no
  // reader would block the program, and a link could point anywhere.
  const int fd =
      ::open(nativePath(path).c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // A regular file only: not a FIFO that has a reader, not a terminal or device.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // One write: lines from several threads or processes never interleave.
  [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace sonarelo
