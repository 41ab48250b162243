// The iTunes items of an MP4 on any bytes: read as an original's (the file's
// boxes) and put into the input taken as a copy's moov. It never crashes, and
// a moov it writes is one box whose items begin with those it was given
// (the old encoding's gapless figures left out).
#include <string>
#include <vector>

#include "engine/mp4/metadata_items.h"
#include "fuzz_input.h"

using namespace sonarelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(fuzz::text(data, size));
  const fsys::ReadAt read = [&](std::uint64_t at, std::size_t n, std::string& out) {
    if (at > file.size() || n > file.size() - at) return false;
    out = file.substr(static_cast<std::size_t>(at), n);
    return true;
  };
  std::vector<std::string> items = mp4::metadataItems(file.size(), read);
  for (const std::string& item : items) FUZZ_CHECK(item.size() >= 8);
  // Items of its own when the input holds none: its first bytes as a box.
  if (items.empty() && size >= 4) {
    const std::string payload = file.substr(4, (size - 4) % 64);
    std::string item(4, '\0');
    item[3] = static_cast<char>(payload.size() + 8);
    items.push_back(item + file.substr(0, 4) + payload);
  }
  const std::string moov = mp4::moovWithItems(file, items, size / 2);
  if (moov.empty()) return 0;
  const std::string wrapped = moov;  // read back as a file of one box
  const std::vector<std::string> back =
      mp4::metadataItems(wrapped.size(), [&](std::uint64_t at, std::size_t n, std::string& out) {
        if (at > wrapped.size() || n > wrapped.size() - at) return false;
        out = wrapped.substr(static_cast<std::size_t>(at), n);
        return true;
      });
  std::size_t kept = 0;
  for (const std::string& item : items) {
    if (kept < back.size() && back[kept] == item) {
      ++kept;
    } else {
      FUZZ_CHECK(item.find("iTunSMPB") != std::string::npos);
    }
  }
  return 0;
}
