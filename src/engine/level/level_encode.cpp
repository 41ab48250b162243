#include "base/numfmt.h"
#include "base/trim.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/ffmpeg/runner.h"
#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "engine/loudness/volume.h"

namespace sonarelo {

namespace {

// The last line of FFmpeg's log that is not blank, for the user.
std::string lastLogLine(std::string_view text) {
  const std::string_view t = trimSpace(text);
  const size_t nl = t.rfind('\n');
  return std::string(trimSpace(nl == std::string_view::npos ? t : t.substr(nl + 1)));
}

}  // namespace

std::string gainFilter(double dB) {
  return "volume=" + formatFixed(dB, 2) + "dB:precision=double";
}

std::string formExtension(const std::string& src) {
  return toLower(winpath::ext(src)) == ".mp3" ? ".mp3" : ".mp4";
}

std::vector<std::string> encodeArgs(const std::string& src, const std::string& out,
                                    const std::string& filter) {
  // The input is read as a file, by the two demuxers the program needs, and
  // never as a script that names other files or URLs.
  std::vector<std::string> a = {
      "-hide_banner", "-nostats", "-y", "-protocol_whitelist", "file", "-format_whitelist",
      "mp3,mov",      "-i",       src};
  // The kind of file comes from the source's name, never the output's.
  if (formExtension(src) == ".mp3") {
    a.insert(a.end(), {"-map", "0:a", "-map", "0:v?", "-c:v", "copy", "-map_metadata", "0", "-af",
                       filter, "-c:a", "libmp3lame", "-b:a", "320k", "-id3v2_version", "3", out});
  } else {
    a.insert(a.end(), {"-map", "0:v?", "-map", "0:a", "-map_metadata", "0", "-c:v", "copy", "-af",
                       filter, "-c:a", "aac", "-b:a", "320k", "-movflags", "+faststart", out});
  }
  return a;
}

ProcessResult Process(const std::string& ffmpeg, const std::string& src, const std::string& out,
                      const Measure& m, const LevelOptions& options) {
  const Result<LevelPlan> plan = planLevel(GainBasis::own(m), options, false);
  if (!plan) return std::unexpected(plan.error());
  return Process(ffmpeg, src, out, *plan);
}

ProcessResult Process(const std::string& ffmpeg, const std::string& src, const std::string& out,
                      const LevelPlan& plan) {
  // Silence whatever the file holds.
  const std::string filter = plan.way == LevelWay::Silence ? "volume=0" : gainFilter(plan.dB);
  const std::optional<std::string> in = fileArgument(src);
  const std::optional<std::string> to = fileArgument(out);
  if (!in || !to) return fail(kNameFFmpegCannotOpen);
  const std::vector<std::string> args = encodeArgs(*in, *to, filter);
  const RunResult r = runRetryingStall(ffmpeg, args);
  if (endedEarly(r)) {
    fsys::removeFile(out);
    return std::unexpected(r.outcome.error());
  }
  if (r.outcome) return plan.reached;
  fsys::removeFile(out);
  return fail("error de FFmpeg: " + lastLogLine(r.text));
}

}  // namespace sonarelo
