#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace sonarelo::cli {

namespace {

std::optional<double> wholeNumber(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Each option's value into the settings (the value is empty for an option
// without one): the usage error, or empty when the value is good.
std::string storeFormat(Options& o, const std::string& v) {
  if (v == "texto") {
    o.format = Format::Text;
  } else if (v == "tsv") {
    o.format = Format::Tsv;
  } else if (v == "json") {
    o.format = Format::Json;
  } else {
    return "formato desconocido: \"" + v + "\" (se espera texto, tsv o json)";
  }
  return {};
}

std::string storeJobs(Options& o, const std::string& v) {
  const std::optional<double> n = wholeNumber(v);
  if (!n || *n < 1 || *n > 256 || *n != std::floor(*n)) {
    return "--trabajos espera un número entero de 1 a 256, no \"" + v + "\"";
  }
  o.jobs = static_cast<int>(*n);
  return {};
}

std::string storeFfmpeg(Options& o, const std::string& v) {
  if (v.empty()) return "--ffmpeg espera la ruta de FFmpeg";
  o.ffmpeg = v;
  return {};
}

std::string storeHelp(Options& o, const std::string&) {
  o.help = true;
  return {};
}

std::string storeVolume(Options& o, const std::string& v) {
  const std::optional<double> n = wholeNumber(v);
  if (!n || *n < 0 || *n > 200) return "el volumen va de 0 a 200, no \"" + v + "\"";
  o.level.target = *n;
  return {};
}

std::string storeNoLimit(Options& o, const std::string&) {
  o.level.peakLimit = false;
  return {};
}

std::string storeExactSteps(Options& o, const std::string&) {
  o.level.exactSteps = true;
  return {};
}

std::string storeAlbum(Options& o, const std::string&) {
  o.level.byAlbum = true;
  return {};
}

std::string storeNoMemory(Options& o, const std::string&) {
  o.noMemory = true;
  return {};
}

std::string storeVersion(Options& o, const std::string&) {
  o.version = true;
  return {};
}

std::string storeOutDir(Options& o, const std::string& v) {
  if (v.empty()) return "--salida espera una carpeta";
  o.outDir = v;
  return {};
}

std::string storeReplace(Options& o, const std::string&) {
  o.replace = true;
  return {};
}

std::string storeYes(Options& o, const std::string&) {
  o.yes = true;
  return {};
}

enum class Use { Both, LevelOnly };

// One option of the command line. The parser, its checks and the help text
// all read this table, so each option is written once.
struct Option {
  // The help shows the first name. (Not string_view: GCC 12 cannot read one
  // left empty in a constant table.)
  const char* names[3];
  std::string_view value;  // its placeholder in the help; empty: takes no value
  Use use;
  std::string_view help;  // a '\n' starts a further line, under the first
  std::string (*store)(Options& o, const std::string& value);
};

// In the help's order (it lists the options of both commands first).
// clang-format off
constexpr Option kOptions[] = {
    {{"--formato"}, "texto|tsv|json", Use::Both,
     "cómo se muestran los resultados (texto por defecto)", storeFormat},
    {{"--trabajos"}, "N", Use::Both,
     "archivos a la vez (por defecto, uno por procesador)", storeJobs},
    {{"--ffmpeg"}, "RUTA", Use::Both,
     "el FFmpeg a usar (por defecto, el que nombra la\n"
     "variable SONARELO_FFMPEG, si no el que está junto\n"
     "al programa, si no el del PATH)", storeFfmpeg},
    {{"--sin-memoria"}, "", Use::Both,
     "mide de nuevo todos los archivos, sin usar las\n"
     "medidas guardadas de otras veces", storeNoMemory},
    {{"--ayuda", "-h", "--help"}, "", Use::Both,
     "muestra este texto (también /?)", storeHelp},
    {{"--version"}, "", Use::Both,
     "muestra la versión del programa", storeVersion},
    {{"--volumen"}, "N", Use::LevelOnly,
     "volumen deseado de 0 a 200 (100 por defecto)", storeVolume},
    {{"--sin-limite"}, "", Use::LevelOnly,
     "no limitar el volumen para evitar la saturación", storeNoLimit},
    {{"--sin-recodificar"}, "", Use::LevelOnly,
     "nivela los MP3 y el audio AAC de los MP4 sin\n"
     "recodificarlos: ajuste exacto en pasos de 1,5 dB", storeExactSteps},
    {{"--album", "-a"}, "", Use::LevelOnly,
     "nivela por álbum: los archivos de cada carpeta\n"
     "reciben la misma ganancia y conservan sus\n"
     "diferencias", storeAlbum},
    {{"--salida"}, "CARPETA", Use::LevelOnly,
     "escribe los archivos nivelados en CARPETA (por\n"
     "defecto, en una carpeta \"Nivelados\" junto a cada\n"
     "original)", storeOutDir},
    {{"--reemplazar"}, "", Use::LevelOnly,
     "reemplaza los archivos originales (pide\n"
     "confirmación)", storeReplace},
    {{"--si"}, "", Use::LevelOnly,
     "confirma el reemplazo sin preguntar", storeYes},
};
// clang-format on

// The help's descriptions start at this column.
constexpr size_t kHelpColumn = 28;

// What the table itself can get wrong, found when building: a name the parser
// never reaches (a path's shape, or a second row with the same name) and a
// name too long for the help's column.
constexpr bool tableIsSound() {
  for (const Option& opt : kOptions) {
    if (!opt.names[0] || !opt.store) return false;
    const size_t shown =
        2 + std::string_view(opt.names[0]).size() + (opt.value.empty() ? 0 : 1 + opt.value.size());
    if (shown + 2 > kHelpColumn) return false;
    for (const char* n : opt.names) {
      if (!n) continue;
      const std::string_view name = n;
      if (name.size() < 2 || name[0] != '-' || name == "--") return false;
      int seen = 0;
      for (const Option& other : kOptions) {
        for (const char* m : other.names) seen += m && m == name;
      }
      if (seen != 1) return false;
    }
  }
  return true;
}
static_assert(tableIsSound());

const Option* findOption(const std::string& name) {
  for (const Option& opt : kOptions) {
    for (const char* n : opt.names) {
      if (n && name == n) return &opt;
    }
  }
  return nullptr;
}

void appendOptionHelp(std::string& text, Use use) {
  for (const Option& opt : kOptions) {
    if (opt.use != use) continue;
    std::string line = "  ";
    line += opt.names[0];
    if (!opt.value.empty()) {
      line += ' ';
      line += opt.value;
    }
    line.resize(kHelpColumn, ' ');
    for (char c : opt.help) {
      line += c;
      if (c == '\n') line.append(kHelpColumn, ' ');
    }
    text += line + '\n';
  }
}

}  // namespace

std::string usageText() {
  std::string text =
      "Uso: sonarelo-cli medir [opciones] RUTA...\n"
      "     sonarelo-cli nivelar [opciones] RUTA...\n"
      "\n"
      "Mide o nivela el volumen de archivos MP3 y MP4. Cada RUTA es un archivo o una\n"
      "carpeta (se recorre entera; las carpetas \"Nivelados\" se dejan fuera).\n"
      "\n"
      "Opciones:\n";
  appendOptionHelp(text, Use::Both);
  text += "\nSolo para nivelar:\n";
  appendOptionHelp(text, Use::LevelOnly);
  text +=
      "\n"
      "Después de \"--\" todo se toma como RUTA.\n"
      "\n"
      "Código de salida: 0 si todo fue bien, 1 si algún archivo falló o no se pudo\n"
      "empezar, 2 si la orden está mal escrita, 130 si se interrumpió.\n";
  return text;
}

Parsed parseArgs(const std::vector<std::string>& args) {
  Parsed p;
  Options& o = p.options;
  auto fail = [&p](std::string message) {
    p.error = std::move(message);
    return p;
  };
  bool haveCommand = false, onlyPaths = false;
  std::string firstLevelOption;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The help as Windows programs give it.
    if (!onlyPaths && a == "/?") {
      o.help = true;
      return p;
    }
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      if (!haveCommand) {
        if (a == "medir") {
          o.command = Command::Measure;
        } else if (a == "nivelar") {
          o.command = Command::Level;
        } else {
          return fail("orden desconocida: \"" + a + "\" (se espera medir o nivelar)");
        }
        haveCommand = true;
      } else {
        o.paths.push_back(a);
      }
      continue;
    }
    if (a == "--") {
      onlyPaths = true;
      continue;
    }
    const Option* opt = findOption(a);
    if (!opt) return fail("opción desconocida: " + a);
    std::string value;
    if (!opt->value.empty()) {
      if (i + 1 >= args.size()) return fail("falta el valor de " + a);
      value = args[++i];
    }
    if (opt->use == Use::LevelOnly && firstLevelOption.empty()) firstLevelOption = a;
    if (std::string error = opt->store(o, value); !error.empty()) return fail(std::move(error));
    // The help (or the version) is all that is asked for, whatever else is written.
    if (o.help || o.version) return p;
  }
  if (!haveCommand) return fail("falta la orden: medir o nivelar");
  if (!firstLevelOption.empty() && o.command == Command::Measure) {
    return fail("la opción " + firstLevelOption + " es solo para nivelar");
  }
  if (o.replace && !o.outDir.empty()) {
    return fail("--salida y --reemplazar no van juntas: o se escribe una copia o se reemplaza");
  }
  if (o.paths.empty()) return fail("falta al menos una RUTA de archivo o carpeta");
  return p;
}

}  // namespace sonarelo::cli
