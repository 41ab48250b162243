#pragma once
// Lossless MP3 gain: every Layer III granule of every channel carries an 8-bit
// global_gain in its frame's side information, and raising it by K multiplies
// the decoded signal by exactly 2^(K/4) without touching the coded spectrum.
// The editor writes a copy of an MP3 with every such gain raised by K and
// nothing else changed: tags, junk between frames, the Xing/Info/LAME frame
// and the main data stay byte-identical; a protected frame's CRC is made
// anew (keeping the damage of one that was already wrong).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/files/fsys.h"
#include "engine/mp3/frame_header.h"

namespace sonarelo::mp3 {

inline constexpr double kGainStepDb = 1.5051499783199060;  // 20*log10(2^(1/4))

struct GainEditReport {
  std::uint64_t frames = 0;   // Layer III audio frames whose gains were raised
  std::uint64_t clamped = 0;  // global_gain fields that hit 0 or 255
};
// (A field is counted in clamped when its gain would have gone past 0 or 255,
// unless its granule codes nothing: part2_3_length 0 is silence at any gain.)

// Writes into file (the program's own temporary file, from its start) a copy of the MP3 at
// source whose every Layer III global_gain is raised by steps (clamped to 0..255), asking
// stop (when given) before each piece it copies and each read of the tail. The errors
// (Spanish messages), after which the caller discards the file:
//   ErrorKind::FormRefused  source holds no Layer III frame, or frames of another layer
//                           (Layer I/II have no global_gain), or a sounding granule's
//                           gain would clamp, or a long tag between frames did not end
//                           on a frame (untrustedTag): it cannot be adjusted exactly,
//                           and is to be re-encoded instead;
//   ErrorKind::General      source could not be read or the copy written: the file's error;
//   ErrorKind::Stopped      stop said so.
[[nodiscard]] Result<GainEditReport> writeWithGain(const std::string& source, fsys::OwnFile& file,
                                                   int steps, const fsys::StopAsked& stop = {});

// The editor itself, over the bytes of the audio (the file between its
// leading bytes and the tags at its end; see tags.h): fed the audio a piece at
// a time, it appends the edited bytes to out as soon as they are settled. Its
// memory stays bounded (a tag between frames up to kMaxHeldTag, else the
// frames that start a run and a look past them) and its output is the same
// whatever the sizes of the pieces (given the same audioSize). An ID3v2 tag that
// opens the audio is copied whole, as decoders skip it. One met between
// frames (files joined end to end) is copied whole only when its end lands on
// a frame header, another tag or the end of the audio: a damaged or fake
// header's size would hide the frames after it, which decoders play, so
// otherwise its ten bytes are junk and the frames are looked for inside it.
// A tag too long to be held is copied as it streams past and checked at its
// end (untrustedTag() when it misses). Bytes that are no frame are copied as
// they are.
//
// A frame is taken for one when its header is valid and it continues a run
// of frames of its stream (it starts where the last frame of the same
// version, layer and sample rate ended), or when it and the next frames of
// its stream, kFramesToLock in all, follow one another with sane side
// information (big_values at most 288, main data within the frame and the
// bit reservoir), or the audio ends after fewer; a free-format frame lasts
// until the next header of its stream.
class GainEditor {
 public:
  // audioSize, when known, is the length of the whole audio to be fed.
  explicit GainEditor(int steps, std::optional<std::uint64_t> audioSize = std::nullopt)
      : steps_(steps), audioSize_(audioSize) {}

  void feed(std::string_view piece, std::string& out);
  // After the last piece: settles and writes the rest.
  void finish(std::string& out);

  const GainEditReport& report() const { return report_; }
  // A Layer I or II frame was found: the file cannot be adjusted exactly.
  // What follows it is copied unchanged (the result is to be discarded).
  bool otherLayer() const { return otherLayer_; }
  // A tag between frames, too long to be looked past, did not end on a frame:
  // frames inside it may have been copied at their old gain.
  bool untrustedTag() const { return untrustedTag_; }

  // The longest free-format frame looked for (bytes).
  static constexpr std::size_t kMaxFreeLength = 8192;
  // The longest tag between frames held whole to see where it ends (bytes).
  static constexpr std::size_t kMaxHeldTag = std::size_t{4} << 20;
  // The frames in a row, each with sane side information, that start a run.
  static constexpr int kFramesToLock = 3;

 private:
  // Settles what the buffer's front allows; false when it needs more bytes.
  bool step(bool atEnd, std::string& out);
  // Handles a frame header at the front. False when more bytes are needed.
  bool frameAt(const FrameHeader& h, bool atEnd, std::string& out);
  // Whether the tag of the given length at the front is taken whole; none
  // when more bytes are needed to tell.
  std::optional<bool> takeTag(std::uint64_t length, bool atEnd);
  // Checks the end of a tag copied as it streamed past; false when more bytes are needed.
  bool checkTagEnd(bool atEnd);
  void emit(std::size_t n, std::string& out);
  void editLayer3(std::uint8_t* frame, std::size_t present, const FrameHeader& h);

  int steps_;
  std::optional<std::uint64_t> audioSize_;
  GainEditReport report_;
  bool otherLayer_ = false;
  bool untrustedTag_ = false;
  std::optional<std::uint64_t> tagEnd_;  // where a streamed tag ends, still to be checked
  std::vector<std::uint8_t> buf_;
  std::size_t head_ = 0;             // buf_[head_] is the next byte to settle
  std::uint64_t pos_ = 0;            // its offset in the audio
  std::uint64_t passThrough_ = 0;    // bytes of a tag still to copy
  std::optional<FrameHeader> last_;  // the last frame's header
  std::uint64_t lastEnd_ = 0;        // where it ended
  std::size_t freeBase_ = 0;         // its stream's free-format length without padding (0: unknown)
};

// Where frame (its first present bytes) holds the Xing or Info tag of an
// encoder's information frame; none when it holds neither. LAME writes
// "Info" at 4 + side information even in protected frames, so both offsets
// count.
std::optional<std::size_t> xingTagAt(std::string_view frame, const FrameHeader& h);

// True when frame holds the Xing, Info or VBRI tag of an encoder's
// information frame.
bool isInfoFrame(std::string_view frame, const FrameHeader& h);

// The whole edit of a file held in memory (the tests and the fuzzer): the
// tags at its end found, the rest fed through a GainEditor in one piece.
struct EditedBytes {
  std::string bytes;
  GainEditReport report;
  bool otherLayer = false;
  bool untrustedTag = false;
  std::uint64_t audioEnd = 0;  // where the tags at the end begin
};
EditedBytes editInMemory(std::string_view file, int steps);

}  // namespace sonarelo::mp3
