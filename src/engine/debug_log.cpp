#include "engine/debug_log.h"

#include "base/printable.h"
#include "engine/files/fsys.h"
#include "engine/files/log_file.h"

namespace sonarelo {

std::string formatLogLine(std::string_view format, const std::vector<LogValue>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= values.size()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    const LogValue& v = values[next++];
    // Values come from outside (file names, FFmpeg's words): each control
    // character is spelled out, so every record stays one line.
    if (const auto* s = std::get_if<std::string>(&v)) {
      out += printable(*s);
    } else if (const auto* n = std::get_if<long long>(&v)) {
      out += std::to_string(*n);
    } else if (const auto* list = std::get_if<std::vector<std::string>>(&v)) {
      out.push_back('[');
      for (size_t k = 0; k < list->size(); ++k) {
        if (k) out.push_back(' ');
        out += printable((*list)[k]);
      }
      out.push_back(']');
    }
  }
  return out;
}

void dbgLine(std::string_view format, const std::vector<LogValue>& values) {
  const std::string path = fsys::getEnv("SONARELO_LOG");
  if (path.empty()) return;
  appendLine(path, formatLogLine(format, values) + "\n");
}

}  // namespace sonarelo
