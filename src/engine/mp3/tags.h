#pragma once
// The tags around an MP3's audio, which the gain editor copies whole and never
// scans for frames: ID3v2 (at the start, or wherever files were joined end to
// end) and, at the end, ID3v1, APEv2, Lyrics3 and an appended ID3v2.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonarelo::mp3 {

// The whole length of the ID3v2 tag whose header opens bytes (ten of them
// are needed): header, body and footer. None when they open no ID3v2 tag.
std::optional<std::uint64_t> id3v2Length(std::span<const std::uint8_t> bytes);

// Reads n bytes of the source at offset into out; false when it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t n, std::string& out)>;

// Where the audio of a source of size bytes ends: before the tags at its end,
// in whatever order they stand (ID3v1 last as usual), at most one of each kind
// (ID3v1, APEv2, Lyrics3 of either version, an appended ID3v2): a second tag
// of a kind is taken for audio. Reads a few small pieces of the tail only (a
// Lyrics3 v1 tag, the largest, ends within 5,111 bytes of its end marker).
// None when a read fails.
std::optional<std::uint64_t> audioEnd(std::uint64_t size, const ReadAt& read);

// One of the tags at a source's end, as audioEnd finds them.
enum class TailKind { Id3v1, Ape, Lyrics3, Id3v2 };
struct TailTag {
  TailKind kind;
  std::uint64_t offset = 0;  // where it begins
  std::uint64_t length = 0;  // all of it (an APEv2 tag's header and an ID3v2 footer included)
};
// The tags at the end, last one first; audioEnd is where the first of them
// begins. None when a read fails.
std::optional<std::vector<TailTag>> tailTags(std::uint64_t size, const ReadAt& read);

}  // namespace sonarelo::mp3
