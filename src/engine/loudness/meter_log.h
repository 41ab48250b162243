#pragma once
// Reading the loudness meter's own lines out of FFmpeg's log, by hand and in
// one pass (no regular expressions: their stack grows with a line's length).
// The log also shows the file's name and tags, which may hold the same words
// as the meter's lines; only lines that start with the meter's own prefix
// "[Parsed_ebur128_<n> @ <address>] " count.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonarelo {

// What follows the meter's prefix at the start of line; none when the line
// does not start with it. The address is hexadecimal, with or without "0x"
// (Windows builds print it without).
std::optional<std::string_view> meterMessage(std::string_view line);

// One summary of the meter: printed once each time the meter ends.
struct MeterSummary {
  std::optional<double> I;  // integrated loudness, LUFS
  double LRA = 0;           // loudness range, LU; 0 when not shown
  double TP;                // true peak, dBFS; minus infinity when not shown
};

// The per-100 ms values that framelog=info prints, of one meter instance.
struct MeterPiece {
  std::vector<double> momentary;  // M: loudness of the last 400 ms, LUFS
  std::vector<double> shortTerm;  // S: loudness of the last 3 s, LUFS
};

struct MeterLog {
  std::vector<MeterSummary> summaries;
  // FFmpeg starts the meter again each time the decoded audio changes format
  // (rate or channels); each run of the meter prints its values, then its
  // summary. pieces[k] holds the values printed before summaries[k].
  std::vector<MeterPiece> pieces;
  size_t summaryLines = 0;  // "Summary:" lines of the meter, even those without values
  // The latest time ("t:", seconds of audio) on the meter's per-100 ms lines;
  // 0 when there are none.
  double lastTime = 0;
};

// Every summary and per-100 ms value of the meter in text.
MeterLog readMeterLog(std::string_view text);

// The length of the input as FFmpeg's description of it gives it ("  Duration:
// 00:03:25.12, start: …"), in seconds; 0 when none is given or it is "N/A".
// That line has no prefix of FFmpeg's, and a tag's name may hold a line
// break and any text after it: the line counts only when the log holds no
// other that starts the same way, since a tag or a name can add such lines
// but never take FFmpeg's own away.
double inputDuration(std::string_view text);

// FFmpeg's name for the input's form, from its description's first line
// ("Input #0, mp3, from '…':" gives "mp3"); empty when there is none. Only the
// first such line counts: it comes before anything of the file's own (tags,
// chapters) is printed.
std::string_view inputFormat(std::string_view text);

// What FFmpeg's decoder made of the input's audio, as its verbose log tells
// at the end ("[in#0/mp3 @ 0x…]   Input stream #0:0 (audio): 53 packets read
// (160495 bytes); 1 frames decoded; 52 decode errors (384 samples); ").
struct DecodeCounts {
  std::int64_t frames = 0;  // frames decoded
  std::int64_t errors = 0;  // packets the decoder rejected
};
// The counts of the last such line of an audio stream of input 0: FFmpeg
// prints them after everything else, the file's name and tags included (a
// name may hold a line break and any text after it); none when there is none.
std::optional<DecodeCounts> audioDecodeCounts(std::string_view text);

// Every 400 ms block of the whole of pieces, one per 100 ms, in LUFS: each
// piece's momentary values (until its 400 ms have passed, a meter shows
// -120.7, which any gate leaves out), and where the meter started again, the
// blocks that span both pieces.
std::vector<double> gatingBlocks(const std::vector<MeterPiece>& pieces);

// The integrated loudness of the whole of pieces as BS.1770 gates it: every
// block of gatingBlocks, the absolute gate at -70 LUFS, then the relative
// gate 10 LU below the mean of the blocks above it. Minus infinity when no
// block passes; none when there are no values at all.
std::optional<double> gatedLoudness(const std::vector<MeterPiece>& pieces);

// The loudness range of pieces (EBU Tech 3342): the 3 s short-term values
// above -70 LUFS and 20 LU below their mean, from the 10th to the 95th
// percentile. 0 when none passes.
double loudnessRange(const std::vector<MeterPiece>& pieces);

// The rate and channel layout of the first audio stream that FFmpeg lists
// ("  Stream #0:0: Audio: mp3 (mp3float), 44100 Hz, stereo, fltp"), as
// aformat takes them; none when no stream line shows both. The layout is
// kept only when it is made of the characters of FFmpeg's layout names, so
// it can never change what the filter description says.
struct AudioFormat {
  std::int64_t rate = 0;
  std::string layout;
};
std::optional<AudioFormat> firstAudioFormat(std::string_view text);

}  // namespace sonarelo
