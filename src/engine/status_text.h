#pragma once
// The texts a front end shows for a file and for a finished leveling run, so
// the window and the command line say exactly the same things.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/level/destination.h"
#include "engine/level/level.h"
#include "engine/loudness/analyze.h"

namespace sonarelo {

inline constexpr std::string_view kReadyStatus = "Listo para nivelar";
inline constexpr std::string_view kSilentStatus = "Silencio / sin audio";
inline constexpr std::string_view kReplaceQuestion =
    "Se van a REEMPLAZAR los archivos originales.\n¿Deseas continuar?";

// "Error: " and the error's message.
std::string errorStatus(const Error& err);

// The status after measuring: an error, silence, or ready to level.
std::string measuredStatus(const AnalyzeResult& r);

// The status of a leveled file: the target, the suffix when the peak limit
// held it more than half a point below, the whole seconds and where it went.
std::string leveledStatus(double target, double reached, long long seconds,
                          const Destination& destination, const std::string& writtenPath);
// The same for any leveled file: an MP3 whose frames' gains were raised
// reads "Nivelado a <reached> sin recodificar en …" (the steps rarely land on
// the target itself), and "Nivelado a <target> (máx. sin saturar: <reached>)
// sin recodificar en …" when the peak limit took steps away.
std::string leveledStatus(double target, const LeveledFile& file, long long seconds,
                          const Destination& destination);

// What the present-volume cell's tool tip tells of a measured file: its
// loudness, its true peak and what leveling it with options will do, as
// "-27.7 LUFS · pico -18.4 dBTP · al nivelar a 100: +13.7 dB", then
// ", limitado a 117 por el pico" when the peak limit will hold it more than
// half a point below the target. An MP3 to be leveled in whole steps says
// "sin recodificar" and, when the steps miss the target, the volume they
// reach. Empty for a silent file: its status says all there is.
std::string volumeTip(const std::string& path, const Measure& m, const LevelOptions& options);

// True when the peak limit kept a leveled file below the run's target: more
// than half a point below it, or (in whole steps) by steps it took away.
bool heldBelowTarget(double target, const LeveledFile& file);

// What a run's summary tells after its counts: how many files the peak limit
// held below the target, which files failed and why, and how long it took.
struct RunDetails {
  struct Failure {
    std::string name;    // the file's name, as the front end shows it
    std::string reason;  // the error's message
  };
  int heldDown = 0;
  std::vector<Failure> failures{};  // in list order
  double seconds = -1;              // the run's time; below 0 when not told
};

// The lines RunDetails adds (empty for none): "\nSin llegar al volumen
// pedido, para no saturar: N", "\nTiempo total: …", and the first ten
// failures ("\n\nNo se nivelaron:\nname: reason" …, then "y N más").
std::string detailsText(const RunDetails& details);

// The summary of a finished run; a chosen folder is shown as folderShown.
std::string summaryText(int leveled, int failed, const Destination& destination,
                        const std::string& folderShown, const RunDetails& details = {});

// The summary of a run the user stopped: the same, with the files it did not
// reach or whose leveling it cut short.
std::string stoppedSummaryText(int leveled, int failed, int notLeveled,
                               const Destination& destination, const std::string& folderShown,
                               const RunDetails& details = {});

}  // namespace sonarelo
