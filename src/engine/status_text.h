#pragma once
// The texts a front end shows for a file and for a finished leveling run, so
// the window and the command line say exactly the same things.
#include <string>
#include <string_view>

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

// The summary of a finished run; a chosen folder is shown as folderShown.
std::string summaryText(int leveled, int failed, const Destination& destination,
                        const std::string& folderShown);

// The summary of a run the user stopped: the same, with the files it did not
// reach or whose leveling it cut short.
std::string stoppedSummaryText(int leveled, int failed, int notLeveled,
                               const Destination& destination, const std::string& folderShown);

}  // namespace sonarelo
