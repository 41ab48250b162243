#include "support/media_files.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/numfmt.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/files/unicode_case.h"
#include "engine/files/winpath.h"
#include "support/programs.h"

namespace testsupport {

namespace {
bool isMp3(const std::string& path) {
  return sonarelo::toLower(sonarelo::winpath::ext(path)) == ".mp3";
}
}  // namespace

std::string longSongPath(const std::string& root) {
  std::string album = root;
  for (const char* part : {"Artista con un nombre largo de verdad",
                           "Álbum (edición de lujo, remasterizada, con temas extra) 2024",
                           "Disco uno de dos, con las versiones originales y las maquetas",
                           "Sesiones de grabación en directo desde el estudio grande"}) {
    album = sonarelo::winpath::join(album, part);
  }
  sonarelo::fsys::createDirs(album);
  return sonarelo::winpath::join(
      album, "01 - Una canción con un título larguísimo que no cabe en ningún sitio y sigue.mp3");
}

bool makeTone(const std::string& path, const Tone& t) {
  const std::string amp = sonarelo::formatFixed(std::pow(10.0, t.dBFS / 20), 8);
  const std::string wave = amp + "*sin(2*PI*997*t)";
  std::string expr = wave;
  for (int c = 1; c < t.channels; ++c) expr += "|" + wave;
  const std::string secs = sonarelo::formatFixed(t.seconds, 2);
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "aevalsrc=" + expr + ":s=" + std::to_string(t.rate) + ":d=" + secs};
  if (t.video) {
    a.insert(a.end(), {"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=" + secs, "-map", "0:a",
                       "-map", "1:v", "-c:v", "mpeg4", "-c:a", "aac", "-b:a", "192k"});
  } else if (t.cover) {
    a.insert(a.end(), {"-f",
                       "lavfi",
                       "-i",
                       "color=c=orange:s=64x64:r=1:d=1",
                       "-map",
                       "0:a",
                       "-map",
                       "1:v",
                       "-c:v",
                       "mjpeg",
                       "-disposition:v",
                       "attached_pic",
                       "-metadata",
                       "title=Canción de prueba",
                       "-id3v2_version",
                       "3",
                       "-c:a",
                       "libmp3lame",
                       "-b:a",
                       "320k"});
  } else if (isMp3(path)) {
    a.insert(a.end(), {"-c:a", "libmp3lame", "-b:a", "320k"});
  } else {
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
  }
  a.push_back(sonarelo::nativePath(path));
  return runRealFFmpeg(a);
}

bool makeJoinedMp3(const std::string& path, const std::vector<Tone>& pieces) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string piece = path + ".piece" + std::to_string(i) + ".mp3";
    if (!makeTone(piece, pieces[i])) return false;
    const sonarelo::fsys::Contents c = sonarelo::fsys::readFile(piece);
    sonarelo::fsys::removeFile(piece);
    if (!c.ok) return false;
    joined += c.bytes;
  }
  return sonarelo::fsys::writeFile(path, joined);
}

bool makeJunkTailedMp3(const std::string& path, const Tone& tone, unsigned seed, size_t junkBytes) {
  const std::string head = path + ".head.mp3";
  if (!makeTone(head, tone)) return false;
  const sonarelo::fsys::Contents c = sonarelo::fsys::readFile(head);
  sonarelo::fsys::removeFile(head);
  if (!c.ok) return false;
  std::string bytes = c.bytes;
  std::mt19937 random(seed);
  while (bytes.size() < c.bytes.size() + junkBytes) {
    const auto v = static_cast<std::uint32_t>(random());
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  bytes.resize(c.bytes.size() + junkBytes);
  return sonarelo::fsys::writeFile(path, bytes);
}

bool decodeToWav(const std::string& src, const std::string& wav) {
  return runRealFFmpeg({"-i", sonarelo::nativePath(src), "-map", "0:a:0", "-c:a", "pcm_f32le",
                        sonarelo::nativePath(wav)});
}

bool makeSilence(const std::string& path, double seconds) {
  std::vector<std::string> a = {
      "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=" + sonarelo::formatFixed(seconds, 2)};
  a.insert(a.end(), {"-c:a", isMp3(path) ? "libmp3lame" : "aac", sonarelo::nativePath(path)});
  return runRealFFmpeg(a);
}

bool makeVideoOnly(const std::string& path) {
  return runRealFFmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=3", "-c:v", "mpeg4",
                        sonarelo::nativePath(path)});
}

}  // namespace testsupport
