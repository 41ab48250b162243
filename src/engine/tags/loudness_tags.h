#pragma once
// The loudness tags of a leveled MP3, rewritten to describe its new sound.
// A ReplayGain-aware player applies the file's tag gain on top of what it
// decodes: after a gain of G dB, every gain in the tags becomes the old one
// minus G (the player then plays the file exactly as before) and every peak
// is multiplied by 10^(G/20). Where they are:
//   ID3v2 (2.2, 2.3, 2.4)  TXXX REPLAYGAIN_{TRACK,ALBUM}_{GAIN,PEAK} (any letter
//                          case), RVA2, iTunNORM in COMM or TXXX; RVAD (RVA
//                          in 2.2) is removed (its scale is no one's standard);
//                          mp3gain's MP3GAIN_* values (FFmpeg carries them as
//                          TXXX) are removed, as they describe the old frames.
//   APEv2                  REPLAYGAIN_* items rewritten, MP3GAIN_MINMAX,
//                          MP3GAIN_ALBUM_MINMAX and MP3GAIN_UNDO removed.
//   the LAME header        peak signal amplitude and the Radio and Audiophile
//                          ReplayGain fields, the tag's CRC-16 made anew.
// A value that cannot be rewritten (unreadable, or out of its field's range)
// goes, so that no tag is left wrong. Everything else stays byte for byte:
// other frames and items, compressed or encrypted frames, padding where it
// allows the tag to keep its size. A gain of minus infinity (a silenced file)
// removes every loudness value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/files/fsys.h"

namespace sonarelo::tags {

// The text of a ReplayGain gain ("-3.12 dB", "+1.4", " 2 db") and of a peak
// ("0.988762"); none when it holds no such number.
std::optional<double> parseGain(std::string_view text);
std::optional<double> parsePeak(std::string_view text);
// As the common taggers write them: "%+.2f dB" and "%.6f".
std::string formatGain(double dB);
std::string formatPeak(double peak);

// iTunes' normalization value (ten hexadecimal numbers, each after a space)
// after a gain of dB: the adjustments (the first four) and the peaks (the
// seventh and eighth) follow it, the rest stays. None when text is not one.
std::optional<std::string> rewriteItunNorm(std::string_view text, double dB);

// The ID3v2 tag that tag holds whole (header, body, footer) rewritten for a
// gain of dB; none when it carries no loudness value (or is no tag this
// reader knows: then it is left as it is). The new tag keeps its size where
// its padding allows.
std::optional<std::string> rewriteId3v2(std::string_view tag, double dB);

// The APEv2 (or v1) tag that tag holds whole (its header when it has one,
// items, footer) rewritten; none when it carries no loudness value or cannot
// be read.
std::optional<std::string> rewriteApe(std::string_view tag, double dB);

// The first bytes of an MP3 frame (at least up to the end of its LAME tag)
// with the LAME tag's loudness fields rewritten and its CRC made anew; the
// same length. None when it holds no LAME tag (or one whose CRC is already
// wrong, which readers ignore), or no set field.
std::optional<std::string> rewriteLameFrame(std::string_view frame, double dB);

// Bytes [at, at + length) of a file replaced by bytes.
struct Splice {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  std::string bytes;
};

// The changes that rewrite an MP3's loudness tags for a gain of dB: the ID3v2
// tag at its start, the LAME header of its first frame, and the APEv2 and
// ID3v2 tags at its end. In order, none overlapping; empty when nothing
// changes. None when a read fails.
std::optional<std::vector<Splice>> planMp3(std::uint64_t size, const fsys::ReadAt& read, double dB);

// A file held in memory with splices applied (the tests and the fuzzer).
std::string applySplices(std::string_view file, const std::vector<Splice>& splices);

// Rewrites the loudness tags of the leveled MP3 in the program's own file,
// after a gain of dB: in place where every tag keeps its size, else the file
// written anew through a second own file in folder (the audio moved). stop
// is asked before each piece of such a copy. Errors: ErrorKind::Stopped, or
// a read or write that failed.
[[nodiscard]] Result<void> rewriteMp3LoudnessTags(fsys::OwnFile& file, const std::string& folder,
                                                  double dB, const fsys::StopAsked& stop = {});

}  // namespace sonarelo::tags
