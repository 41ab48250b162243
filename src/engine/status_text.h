#pragma once
// The texts a front end shows for a file and for a finished leveling run, so
// the window and the command line say exactly the same things.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/level/destination.h"
#include "engine/level/level.h"
#include "engine/loudness/measure.h"

namespace sonarelo {

inline constexpr std::string_view kReadyStatus = "Listo para nivelar";
inline constexpr std::string_view kSilentStatus = "Silencio / sin audio";
inline constexpr std::string_view kReplaceQuestion =
    "Se van a REEMPLAZAR los archivos originales.\n¿Deseas continuar?";

// "Error: " and the error's message.
std::string errorStatus(const Error& err);

// The status after measuring: an error, silence, or ready to level.
std::string measuredStatus(const MeasureResult& r);

// The status of a leveled file, from the plan carried out: "Nivelado a
// <target> en <seconds> s", with " (máx. sin saturar: <reached>)" after the
// target when the peak limit held it down, then where it went. In steps it
// reads "Nivelado a <reached> sin recodificar en …" (the steps rarely land on
// the target itself), or "Nivelado a <target> (máx. sin saturar: <reached>)
// sin recodificar en …" when the peak limit took steps away. By album:
// "Nivelado por álbum a <reached>[ (álbum al máx. sin saturar)][ sin
// recodificar] en …", the volume the file itself reached.
std::string leveledStatus(const LeveledFile& file, long long seconds,
                          const Destination& destination);

// What leveling by plan will do, for a tool tip: "al nivelar a 100: +13.7
// dB", then ", limitado a 117 por el pico" when the peak limit holds it down;
// in steps "+1.5 dB sin recodificar" and, when the steps miss the target, ",
// llega a 94"; "al nivelar a 0: silencio".
std::string levelingTip(const LevelPlan& plan);

// What the present-volume cell's tool tip tells of a measured file: its
// loudness, its true peak and what leveling it with options will do, as
// "-27.7 LUFS · pico -18.4 dBTP · " and levelingTip of its own plan. Empty
// for a silent file: its status says all there is. Leveled by album (album:
// its album's figures), "álbum: -15.2 LUFS · " comes before what leveling
// will do, by the album's plan.
std::string volumeTip(const std::string& path, const Measure& m, const LevelOptions& options,
                      const std::optional<GainBasis>& album = std::nullopt);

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
  int albumsShort = 0;              // albums leveled without their files that had no measure
};

// The lines RunDetails adds (empty for none): "\nSin llegar al volumen
// pedido, para no saturar: N", "\nÁlbumes nivelados sin los archivos que no
// se pudieron medir: N", "\nTiempo total: …", and the first ten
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
