#pragma once
// The results as the user or a script reads them: a table, TSV with a header
// line, or a JSON array; one row per file, in list order.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/options.h"

namespace sonarelo::cli {

struct Row {
  std::string path;                          // as the system names it
  std::optional<double> volume, lufs, peak;  // none when unknown or minus infinity
  std::string status;                        // the window's status text
  std::optional<std::string> output;         // leveling: the written file
  std::optional<double> reached;             // leveling: the volume reached
  std::optional<std::string> mode;           // leveling: "sin recodificar" or "recodificado"
  bool heldDown = false;                     // leveling: the peak limit kept it below the target
  std::optional<double> albumLufs;           // by album: the album's loudness
  std::optional<double> gain;                // by album: the gain its files get (dB)
  std::string error;                         // the error's message when it failed
};

// A number for scripts: the shortest text that reads back to the same double,
// always with a dot.
std::string exactNumber(double v);

class Report {
 public:
  // nameWidth: the widest path as shown (printable.h), for the table's first
  // column. byAlbum: leveling by album, TSV and JSON give each row its
  // album's loudness and gain.
  Report(std::FILE* out, Format format, Command command, size_t nameWidth, bool byAlbum = false);
  void begin();
  void row(const Row& r);
  void end();

 private:
  std::string textCell(const std::optional<double>& v, int decimals) const;
  std::FILE* out_;
  Format format_;
  Command command_;
  size_t nameWidth_;
  bool byAlbum_;
  bool first_ = true;
};

// Columns of text shown for s (code points; every one counted as one column).
size_t displayWidth(const std::string& s);

}  // namespace sonarelo::cli
