#include "engine/mp3/tags.h"

#include <iterator>
#include <string_view>

namespace sonarelo::mp3 {

namespace {

std::uint32_t le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// A syncsafe integer: four bytes of seven bits each.
std::optional<std::uint32_t> syncsafe(std::span<const std::uint8_t> b) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (b[i] & 0x80) return std::nullopt;
    v = (v << 7) | b[i];
  }
  return v;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The length of the tag that ends at end, or 0 when none ends there; none
// when a read fails.
struct Tail {
  std::uint64_t end;
  const ReadAt& read;
  std::string buf;

  // Reads the n bytes before end - back; false when they are not there or the read fails.
  std::optional<bool> fetch(std::uint64_t back, std::size_t n) {
    if (end < back + n) return false;
    if (!read(end - back - n, n, buf) || buf.size() != n) return std::nullopt;
    return true;
  }

  std::optional<std::uint64_t> id3v1() {
    auto got = fetch(0, 128);
    if (!got) return std::nullopt;
    return *got && buf.starts_with("TAG") ? 128 : 0;
  }

  std::optional<std::uint64_t> ape() {
    auto got = fetch(0, 32);
    if (!got) return std::nullopt;
    if (!*got || !buf.starts_with("APETAGEX")) return 0;
    const std::uint64_t size = le32(buf, 12);  // the items and the footer
    const std::uint32_t flags = le32(buf, 20);
    if ((flags & (1u << 29)) != 0 || size < 32) return 0;  // a header where a footer belongs
    const std::uint64_t whole = size + ((flags & (1u << 31)) != 0 ? 32 : 0);
    return whole <= end ? whole : 0;
  }

  std::optional<std::uint64_t> lyrics3() {
    auto got = fetch(0, 15);
    if (!got) return std::nullopt;
    if (!*got) return 0;
    if (buf.substr(6) == "LYRICS200") {
      std::uint64_t size = 0;
      for (std::size_t i = 0; i < 6; ++i) {
        if (buf[i] < '0' || buf[i] > '9') return 0;
        size = size * 10 + static_cast<std::uint64_t>(buf[i] - '0');
      }
      const std::uint64_t whole = size + 15;
      if (whole > end) return 0;
      got = fetch(whole - 11, 11);
      if (!got) return std::nullopt;
      return *got && buf == "LYRICSBEGIN" ? whole : 0;
    }
    if (buf.substr(6) == "LYRICSEND") {
      // Version 1: up to 5,100 bytes of lyrics after its start marker.
      const std::size_t span =
          static_cast<std::size_t>(std::min<std::uint64_t>(end, 5100 + 11 + 9));
      got = fetch(0, span);
      if (!got) return std::nullopt;
      const std::size_t at = buf.rfind("LYRICSBEGIN");
      return at == std::string::npos ? 0 : span - at;
    }
    return 0;
  }

  std::optional<std::uint64_t> id3v2Footer() {
    auto got = fetch(0, 10);
    if (!got) return std::nullopt;
    if (!*got || !buf.starts_with("3DI") || buf[3] != 4) return 0;
    const auto size = syncsafe(bytesOf(buf).subspan(6));
    if (!size) return 0;
    const std::uint64_t whole = std::uint64_t{*size} + 20;
    return whole <= end ? whole : 0;
  }
};

}  // namespace

std::optional<std::uint64_t> id3v2Length(std::span<const std::uint8_t> b) {
  if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return std::nullopt;
  if (b[3] == 0xFF || b[4] == 0xFF) return std::nullopt;
  const auto size = syncsafe(b.subspan(6));
  if (!size) return std::nullopt;
  const bool footer = b[3] >= 4 && (b[5] & 0x10) != 0;
  return std::uint64_t{*size} + 10 + (footer ? 10 : 0);
}

std::optional<std::vector<TailTag>> tailTags(std::uint64_t size, const ReadAt& read) {
  Tail tail{size, read, {}};
  // At most one tag of each kind: a second one of a kind ends the tags (it and
  // what stands before it are audio to the editor), so that no chain of small
  // tags makes the scan read more than a few pieces, whatever the file's size.
  using Finder = std::optional<std::uint64_t> (Tail::*)();
  constexpr Finder kKinds[] = {&Tail::id3v1, &Tail::ape, &Tail::lyrics3, &Tail::id3v2Footer};
  constexpr TailKind kKindOf[] = {TailKind::Id3v1, TailKind::Ape, TailKind::Lyrics3,
                                  TailKind::Id3v2};
  bool seen[std::size(kKinds)] = {};
  std::vector<TailTag> tags;
  for (;;) {
    bool found = false;
    for (std::size_t k = 0; k < std::size(kKinds) && !found; ++k) {
      if (seen[k]) continue;
      const std::optional<std::uint64_t> length = (tail.*kKinds[k])();
      if (!length) return std::nullopt;
      if (*length == 0) continue;
      seen[k] = found = true;
      tail.end -= *length;
      tags.push_back({kKindOf[k], tail.end, *length});
    }
    if (!found) return tags;
  }
}

std::optional<std::uint64_t> audioEnd(std::uint64_t size, const ReadAt& read) {
  const std::optional<std::vector<TailTag>> tags = tailTags(size, read);
  if (!tags) return std::nullopt;
  return tags->empty() ? size : tags->back().offset;
}

}  // namespace sonarelo::mp3
