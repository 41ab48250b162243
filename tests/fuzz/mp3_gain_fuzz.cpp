// The MP3 gain editor on any bytes: it never crashes, keeps the length, and
// writes the same bytes whether the audio comes whole or in pieces of any size.
#include <algorithm>
#include <string>

#include "engine/mp3/gain_editor.h"
#include "engine/mp3/tags.h"
#include "fuzz_input.h"

using namespace sonarelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the steps (-128..127), the second seeds the piece sizes.
  const int steps = static_cast<int>(static_cast<std::int8_t>(data[0]));
  std::uint32_t seed = data[1] * 2654435761u + 1;
  const std::string_view file = fuzz::text(data + 2, size - 2);

  const mp3::EditedBytes whole = mp3::editInMemory(file, steps);
  FUZZ_CHECK(whole.bytes.size() == file.size());
  FUZZ_CHECK(whole.audioEnd <= file.size());
  FUZZ_CHECK(file.substr(whole.audioEnd) == std::string_view(whole.bytes).substr(whole.audioEnd));

  mp3::GainEditor editor(steps, whole.audioEnd);
  std::string pieces;
  const std::string_view audio = file.substr(0, whole.audioEnd);
  for (std::size_t at = 0; at < audio.size();) {
    seed = seed * 1103515245u + 12345u;
    // Mostly small pieces, now and then a large one.
    const std::size_t n = (seed >> 16) % 8 == 0 ? (seed >> 8) % 5000 : (seed >> 16) % 17;
    const std::size_t take = std::min(n, audio.size() - at);
    editor.feed(audio.substr(at, take), pieces);
    at += take;
  }
  editor.finish(pieces);
  FUZZ_CHECK(pieces == std::string_view(whole.bytes).substr(0, whole.audioEnd));
  FUZZ_CHECK(editor.report().frames == whole.report.frames);
  FUZZ_CHECK(editor.report().clamped == whole.report.clamped);
  FUZZ_CHECK(editor.otherLayer() == whole.otherLayer);
  FUZZ_CHECK(editor.untrustedTag() == whole.untrustedTag);
  return 0;
}
