#include "engine/files/winpath.h"

#include <optional>
#include <utility>

namespace sonarelo::winpath {

namespace {

bool isSep(char c) {
  return c == '\\' || c == '/';
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string fromSlash(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// True when path starts with prefix, separators matching either separator and
// letters matching in any case, and prefix ends there or at a separator.
bool hasPrefixFold(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (isSep(prefix[i]) ? !isSep(path[i]) : upper(prefix[i]) != upper(path[i])) return false;
  }
  return path.size() == prefix.size() || isSep(path[prefix.size()]);
}

// Length of the volume of a UNC path: host and share after prefixLen bytes.
size_t uncLength(std::string_view path, size_t prefixLen) {
  int count = 0;
  for (size_t i = prefixLen; i < path.size(); ++i) {
    if (isSep(path[i]) && ++count == 2) return i;
  }
  return path.size();
}

// Length of the volume name: a drive letter and a colon ("C:"), "\\host\share", or a device path's
// "\\.\name" / "\\?\name" / "\??\name" ("\\.\UNC\host\share" whole).
size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  if (path.empty() || !isSep(path[0])) return 0;
  if (hasPrefixFold(path, "\\\\.\\UNC")) return uncLength(path, 8);
  if (hasPrefixFold(path, "\\\\.") || hasPrefixFold(path, "\\\\?") || hasPrefixFold(path, "\\??")) {
    if (path.size() == 3) return 3;
    const std::string_view rest = path.substr(4);
    for (size_t i = 0; i < rest.size(); ++i) {
      if (isSep(rest[i])) return 4 + i;
    }
    return path.size();
  }
  if (path.size() >= 2 && isSep(path[1])) return uncLength(path, 2);
  return 0;
}

// The output of clean over the text after the volume. Until it differs from
// the input it is only a length into the input, which spares copying paths
// that are already clean; whether it ever differed also decides whether a
// colon in its first element came from the input as it was.
class Output {
 public:
  explicit Output(std::string_view path) : path_(path) {}

  void append(std::string_view s) {
    if (!copied_) {
      if (path_.substr(w_, s.size()) == s) {
        w_ += s.size();
        return;
      }
      buf_.assign(path_.substr(0, w_));
      copied_ = true;
    }
    buf_.resize(w_);
    buf_.append(s);
    w_ += s.size();
  }
  char at(size_t i) const { return copied_ ? buf_[i] : path_[i]; }
  size_t& w() { return w_; }
  bool copied() const { return copied_; }
  // Never holds "/": separators are written as "\", elements hold none.
  std::string_view text() const {
    return copied_ ? std::string_view(buf_).substr(0, w_) : path_.substr(0, w_);
  }

 private:
  std::string_view path_;
  std::string buf_;
  size_t w_ = 0;
  bool copied_ = false;
};

// The clean form of original, or nothing when that is original itself.
std::optional<std::string> cleaned(std::string_view original) {
  const size_t volLen = volumeLength(original);
  const std::string_view volume = original.substr(0, volLen);
  const std::string_view path = original.substr(volLen);
  if (path.empty()) {
    // A bare UNC or device volume ("\\host\share", "\??\name") stays as it
    // is; a drive alone means its current folder.
    if (volLen > 1 && isSep(original[0])) {
      if (volume.find('/') == std::string_view::npos) return std::nullopt;
      return fromSlash(original);
    }
    return std::string(original) + ".";
  }
  const bool rooted = isSep(path[0]);
  const size_t n = path.size();
  Output out(path);
  size_t r = 0;
  size_t dotdot = 0;  // where ".." can no longer remove an element
  if (rooted) {
    out.append("\\");
    r = dotdot = 1;
  }
  while (r < n) {
    if (isSep(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || isSep(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSep(path[r + 2]))) {
      r += 2;
      if (out.w() > dotdot) {
        --out.w();
        while (out.w() > dotdot && !isSep(out.at(out.w()))) --out.w();
      } else if (!rooted) {
        out.append(out.w() > 0 ? "\\.." : "..");
        dotdot = out.w();
      }
    } else {
      if ((rooted && out.w() != 1) || (!rooted && out.w() != 0)) out.append("\\");
      const size_t start = r;
      while (r < n && !isSep(path[r])) ++r;
      out.append(path.substr(start, r - start));
    }
  }
  if (out.w() == 0) out.append(".");

  const std::string_view text = out.text();
  std::string_view guard;
  if (volLen == 0 && out.copied()) {
    // Cleaning must not turn a relative path into one with a volume
    // ("a\..\c:" is not "c:") or into a device path ("\a\..\??\x").
    const std::string_view first = text.substr(0, text.find('\\'));
    if (first.find(':') != std::string_view::npos) {
      guard = ".\\";
    } else if (text.starts_with("\\??")) {
      guard = "\\.";
    }
  }
  if (!out.copied() && text.size() == path.size() && volume.find('/') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string result = fromSlash(volume);
  result.reserve(volLen + guard.size() + text.size());
  result += guard;
  result += text;
  return result;
}

}  // namespace

std::string clean(std::string_view path) {
  std::optional<std::string> c = cleaned(path);
  return c ? std::move(*c) : std::string(path);
}

std::string join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size() + 2);
  for (std::string_view e : {a, b}) {
    if (e.empty()) continue;
    if (!joined.empty()) {
      const char last = joined.back();
      if (isSep(last)) {
        // No "\\" made of two parts: that would read as a UNC path.
        while (!e.empty() && isSep(e[0])) e.remove_prefix(1);
        // "\" followed by "??" would read as a device path.
        if (joined.size() == 1 && e.starts_with("??") && (e.size() == 2 || isSep(e[2]))) {
          joined += ".\\";
        }
      } else if (last != ':') {
        // After "C:" no separator: "C:" and "f" give the relative "C:f".
        joined += '\\';
      }
    }
    joined += e;
  }
  if (joined.empty()) return "";
  std::optional<std::string> c = cleaned(joined);
  return c ? std::move(*c) : joined;
}

Parts split(std::string_view path) {
  const size_t vol = volumeLength(path);
  size_t i = path.size();
  while (i > vol && !isSep(path[i - 1])) --i;
  return {std::string(path.substr(0, i)), std::string(path.substr(i))};
}

std::string dir(std::string_view path) {
  const size_t vol = volumeLength(path);
  size_t i = path.size();
  while (i > vol && !isSep(path[i - 1])) --i;
  const std::string folder = clean(path.substr(vol, i - vol));
  const std::string volume = fromSlash(path.substr(0, vol));
  if (folder == "." && vol > 2) return volume;  // a UNC volume alone
  return volume + folder;
}

std::string base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path));
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return "\\";  // only separators
  return std::string(path);
}

std::string ext(std::string_view path) {
  for (size_t i = path.size(); i > 0 && !isSep(path[i - 1]); --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

}  // namespace sonarelo::winpath
