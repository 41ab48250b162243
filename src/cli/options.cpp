#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace sonarelo::cli {

namespace {

std::optional<double> wholeNumber(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string usageText() {
  return "Uso: sonarelo-cli medir [opciones] RUTA...\n"
         "     sonarelo-cli nivelar [opciones] RUTA...\n"
         "\n"
         "Mide o nivela el volumen de archivos MP3 y MP4. Cada RUTA es un archivo o una\n"
         "carpeta (se recorre entera; las carpetas \"Nivelados\" se dejan fuera).\n"
         "\n"
         "Opciones:\n"
         "  --formato texto|tsv|json  cómo se muestran los resultados (texto por defecto)\n"
         "  --trabajos N              archivos a la vez (por defecto, uno por procesador)\n"
         "  --ffmpeg RUTA             el FFmpeg a usar (por defecto, el que está junto al\n"
         "                            programa o el del PATH)\n"
         "  --ayuda                   muestra este texto\n"
         "\n"
         "Solo para nivelar:\n"
         "  --volumen N               volumen deseado de 0 a 200 (100 por defecto)\n"
         "  --sin-limite              no limitar el volumen para evitar la saturación\n"
         "  --salida CARPETA          escribe los archivos nivelados en CARPETA (por\n"
         "                            defecto, en una carpeta \"Nivelados\" junto a cada "
         "original)\n"
         "  --reemplazar              reemplaza los archivos originales (pide confirmación)\n"
         "  --si                      confirma el reemplazo sin preguntar\n"
         "\n"
         "Después de \"--\" todo se toma como RUTA.\n"
         "\n"
         "Código de salida: 0 si todo fue bien, 1 si algún archivo falló o no se pudo\n"
         "empezar, 2 si la orden está mal escrita, 130 si se interrumpió.\n";
}

Parsed parseArgs(const std::vector<std::string>& args) {
  Parsed p;
  Options& o = p.options;
  auto fail = [&p](std::string message) {
    p.error = std::move(message);
    return p;
  };
  bool haveCommand = false, onlyPaths = false, levelOption = false;
  std::string firstLevelOption;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
    if (a == "--ayuda" || a == "-h" || a == "--help") {
      o.help = true;
      return p;
    }
    const bool takesValue = a == "--formato" || a == "--trabajos" || a == "--ffmpeg" ||
                            a == "--volumen" || a == "--salida";
    std::string value;
    if (takesValue) {
      if (i + 1 >= args.size()) return fail("falta el valor de " + a);
      value = args[++i];
    }
    const bool forLevel = a == "--volumen" || a == "--sin-limite" || a == "--salida" ||
                          a == "--reemplazar" || a == "--si";
    if (forLevel && !levelOption) {
      levelOption = true;
      firstLevelOption = a;
    }
    if (a == "--formato") {
      if (value == "texto") {
        o.format = Format::Text;
      } else if (value == "tsv") {
        o.format = Format::Tsv;
      } else if (value == "json") {
        o.format = Format::Json;
      } else {
        return fail("formato desconocido: \"" + value + "\" (se espera texto, tsv o json)");
      }
    } else if (a == "--trabajos") {
      const std::optional<double> n = wholeNumber(value);
      if (!n || *n < 1 || *n > 256 || *n != std::floor(*n)) {
        return fail("--trabajos espera un número entero de 1 a 256, no \"" + value + "\"");
      }
      o.jobs = static_cast<int>(*n);
    } else if (a == "--ffmpeg") {
      if (value.empty()) return fail("--ffmpeg espera la ruta de FFmpeg");
      o.ffmpeg = value;
    } else if (a == "--volumen") {
      const std::optional<double> v = wholeNumber(value);
      if (!v || *v < 0 || *v > 200) {
        return fail("el volumen va de 0 a 200, no \"" + value + "\"");
      }
      o.volume = *v;
    } else if (a == "--salida") {
      if (value.empty()) return fail("--salida espera una carpeta");
      o.outDir = value;
    } else if (a == "--sin-limite") {
      o.noLimit = true;
    } else if (a == "--reemplazar") {
      o.replace = true;
    } else if (a == "--si") {
      o.yes = true;
    } else {
      return fail("opción desconocida: " + a);
    }
  }
  if (!haveCommand) return fail("falta la orden: medir o nivelar");
  if (levelOption && o.command == Command::Measure) {
    return fail("la opción " + firstLevelOption + " es solo para nivelar");
  }
  if (o.replace && !o.outDir.empty()) {
    return fail("--salida y --reemplazar no van juntas: o se escribe una copia o se reemplaza");
  }
  if (o.paths.empty()) return fail("falta al menos una RUTA de archivo o carpeta");
  return p;
}

}  // namespace sonarelo::cli
