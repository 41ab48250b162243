#pragma once
// The command line's words: which command, which settings, which paths.
// Reading them is kept apart from doing the work, so it is tested alone.
#include <string>
#include <vector>

#include "engine/level/destination.h"
#include "engine/loudness/volume.h"

namespace sonarelo::cli {

enum class Command { Measure, Level };
enum class Format { Text, Tsv, Json };

struct Options {
  Command command = Command::Measure;
  Format format = Format::Text;
  LevelOptions level;  // --volumen (0 to 200), --sin-limite, --sin-recodificar and --album
  std::string outDir;  // empty: a "Nivelados" folder beside each original
  bool replace = false;
  bool yes = false;       // the answer to the replacement question, given in advance
  int jobs = 0;           // 0: as many as the process has logical processors
  std::string ffmpeg;     // empty: kFFmpegVariable's, else beside, else the PATH's
  bool noMemory = false;  // every file measured afresh, the stored measures unused
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;

  // Where the leveled files go, from --salida and --reemplazar.
  [[nodiscard]] Destination destination() const {
    if (replace) return Destination::inPlace();
    return outDir.empty() ? Destination() : Destination::intoFolder(outDir);
  }
};

struct Parsed {
  Options options;
  std::string error;  // a usage error for the user; empty when the words make sense
};

Parsed parseArgs(const std::vector<std::string>& args);

// The help text, also shown after a usage error.
std::string usageText();

// The environment variable that names the FFmpeg to run when --ffmpeg does not.
inline constexpr const char* kFFmpegVariable = "SONARELO_FFMPEG";

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

}  // namespace sonarelo::cli
