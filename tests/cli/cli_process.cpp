#include "cli_process.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/utf.h"
#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace clitest {

namespace {

// Every sonarelo-cli a test starts keeps its measures in a folder of the test
// program's own, never in the user's cache (a test that shares one between
// runs names it itself).
struct OwnCache {
  sonarelo::test::TempDir dir;
  OwnCache() {
    if (sonarelo::fsys::getEnv("SONARELO_CACHE_DIR").empty()) {
      testsupport::setEnv("SONARELO_CACHE_DIR", dir.path());
    }
  }
};
const OwnCache ownCache;

}  // namespace

std::string cliProgram() {
  const std::string bin = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
#ifdef _WIN32
  return sonarelo::winpath::join(bin, "sonarelo-cli.exe");
#else
  return sonarelo::nativePath(sonarelo::winpath::join(bin, "sonarelo-cli"));
#endif
}

Outcome runCli(const std::vector<std::string>& args) {
  using sonarelo::ChildProcess;
  auto started = ChildProcess::Start(cliProgram(), args);
  if (!started) return {-1, "", started.error().message};
  ChildProcess* child = started->get();
  Outcome o;
  auto drain = [child](ChildProcess::Stream s, std::string& into) {
    char buf[8192];
    while (const size_t n = child->Read(s, buf, sizeof buf)) into.append(buf, n);
  };
  std::thread errReader(drain, ChildProcess::Stream::Err, std::ref(o.err));
  drain(ChildProcess::Stream::Out, o.out);
  errReader.join();
  o.status = child->Wait();
  // The Windows console runtime writes line ends as CR LF.
  for (std::string* s : {&o.out, &o.err}) {
    std::string clean;
    for (size_t i = 0; i < s->size(); ++i) {
      if ((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n') continue;
      clean += (*s)[i];
    }
    *s = clean;
  }
  return o;
}

const Json& Json::operator[](const std::string& key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return v;
  }
  throw std::runtime_error("no key " + key);
}

namespace {

struct Reader {
  const std::string& s;
  size_t i = 0;

  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " at " + std::to_string(i));
  }
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  void expect(char c) {
    space();
    if (i >= s.size() || s[i] != c) fail(std::string("expected ") + c);
    ++i;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c == '\\') {
        if (i >= s.size()) fail("bad escape");
        const char e = s[i++];
        if (e == 'n') {
          c = '\n';
        } else if (e == 't') {
          c = '\t';
        } else if (e == 'r') {
          c = '\r';
        } else if (e == 'u') {
          // The program escapes only control characters this way (below U+00A0).
          const auto cp = static_cast<char32_t>(std::stoul(s.substr(i, 4), nullptr, 16));
          i += 4;
          sonarelo::appendUtf8(cp, out);
          continue;
        } else {
          c = e;
        }
      } else if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character in a string");
      }
      out += c;
    }
    if (i >= s.size()) fail("unterminated string");
    ++i;
    return out;
  }
  Json value() {
    space();
    if (i >= s.size()) fail("no value");
    Json v;
    const char c = s[i];
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++i;
      space();
      if (i < s.size() && s[i] == ']') return ++i, v;
      for (;;) {
        v.items.push_back(value());
        space();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++i;
      space();
      if (i < s.size() && s[i] == '}') return ++i, v;
      for (;;) {
        std::string key = string();
        expect(':');
        v.members.emplace_back(std::move(key), value());
        space();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string();
      return v;
    }
    if (s.compare(i, 4, "null") == 0) {
      i += 4;
      return v;
    }
    const size_t start = i;
    while (i < s.size() && std::string_view("+-0123456789.eE").find(s[i]) != std::string::npos) {
      ++i;
    }
    if (start == i) fail("unexpected character");
    v.kind = Json::Kind::Number;
    v.text = s.substr(start, i - start);
    char* end = nullptr;
    v.number = std::strtod(v.text.c_str(), &end);
    if (end != v.text.c_str() + v.text.size()) fail("bad number");
    return v;
  }
};

}  // namespace

Json parseJson(const std::string& text) {
  Reader r{text};
  Json v = r.value();
  r.space();
  if (r.i != text.size()) r.fail("text after the value");
  return v;
}

std::vector<std::vector<std::string>> parseTsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(start, nl - start);
    std::vector<std::string> fields;
    size_t f = 0;
    for (;;) {
      const size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    rows.push_back(std::move(fields));
    start = nl + 1;
  }
  return rows;
}

}  // namespace clitest
