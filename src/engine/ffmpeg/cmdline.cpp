#include "engine/ffmpeg/cmdline.h"

namespace sonarelo {

std::string quoteArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so it stays a quote.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string buildCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quoteArg(program);
  for (const auto& a : args) {
    line.push_back(' ');
    line += quoteArg(a);
  }
  return line;
}

}  // namespace sonarelo
