// The MP3 gain editor on real files made with LAME and FFmpeg, checked by
// decoding: the edited file decodes to the original times 2^(K/4), its tags
// and everything around the frames are unchanged, and decoders find nothing
// more wrong with it than with the original.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffmpeg/child_process.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "engine/mp3/gain_editor.h"
#include "engine/mp3/tags.h"
#include "mp3_bytes.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

// LAME, and mpg123 (which decodes the free-format files FFmpeg cannot), as
// the build found them on the host. Under Wine a host program cannot be run
// with its streams piped, so the cases that need them are skipped there.
#if defined(SONARELO_LAME) && !defined(_WIN32)
const std::string kLame = SONARELO_LAME;
#else
const std::string kLame;
#endif
#if defined(SONARELO_MPG123) && !defined(_WIN32)
const std::string kMpg123 = SONARELO_MPG123;
#else
const std::string kMpg123;
#endif

// Runs a host program to its end: its exit status and standard error.
struct ToolRun {
  int status = -1;
  std::string err;
};
ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
  ToolRun r;
  auto child = ChildProcess::Start(program, args);
  if (!child) return r;
  std::thread out([&] {
    char sink[4096];
    while ((*child)->Read(ChildProcess::Stream::Out, sink, sizeof sink) > 0) {
    }
  });
  char buf[4096];
  for (size_t n; (n = (*child)->Read(ChildProcess::Stream::Err, buf, sizeof buf)) > 0;) {
    r.err.append(buf, n);
  }
  out.join();
  r.status = (*child)->Wait();
  return r;
}

std::size_t lineCount(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t eol = text.find('\n', at);
    const std::string_view line =
        std::string_view(text).substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (line.find_first_not_of(" \r\t") != std::string_view::npos) ++n;
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  return n;
}

// The tags written by hand, where the encoders cannot write them.
using mp3bytes::apeV2;
using mp3bytes::id3v1;
using mp3bytes::id3v2;
using mp3bytes::lyrics3v1;
using mp3bytes::lyrics3v2;

// Bytes between frames: no frame, yet with syncs and an "ID3" that opens no tag.
std::string junk() {
  std::string j = "junk \xFF\x12 ID3 \xFF\xFF\xE0 \xFF";
  for (int i = 0; i < 300; ++i) j += static_cast<char>('a' + (i * 7) % 26);
  return j;
}

// Where each frame of a constant-bitrate file without tags begins.
std::vector<std::size_t> frameStarts(const std::string& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 <= b.size();) {
    const auto h = mp3::parseHeader({reinterpret_cast<const std::uint8_t*>(b.data()) + i, 4});
    if (!h || !h->length()) break;
    at.push_back(i);
    i += *h->length();
  }
  return at;
}

// Puts bytes between two frames of a file.
std::function<void(std::string&)> insertAfterFrame(std::size_t n, std::string bytes) {
  return [n, bytes](std::string& f) {
    const auto at = frameStarts(f);
    ASSERT_GT(at.size(), n + 1);
    f.insert(at[n + 1], bytes);
  };
}

// Sets the reserved emphasis value (2) in the headers of frames [from, to).
std::function<void(std::string&)> reservedEmphasis(std::size_t from, std::size_t to) {
  return [from, to](std::string& f) {
    const auto at = frameStarts(f);
    ASSERT_GT(at.size(), to);
    for (std::size_t i = from; i < to; ++i)
      f[at[i] + 3] = static_cast<char>((f[at[i] + 3] & ~3) | 2);
  };
}

// An ID3v2.3 tag that declares size bytes after its header and holds only the first kept.
std::string cutTag(std::size_t size, std::size_t kept) {
  return std::string("ID3\x03\0\0", 6) + mp3bytes::syncsafe(size) + std::string(kept, '\0');
}

enum class Tool { Lame, FFmpeg };
struct Part {
  Tool tool;
  int rate;
  int channels;
  std::vector<std::string> args;  // the encoder's own options
};
struct Case {
  const char* name;
  std::vector<Part> parts;  // joined end to end, with `between` between them
  std::string between{};
  std::string head{};       // bytes before the audio (tags)
  std::string tail{};       // bytes after it
  std::size_t cut = 0;      // bytes cut off the audio's end: a truncated last frame
  bool crc = false;         // CRC-protected
  bool freeFormat = false;  // FFmpeg decodes no free format: mpg123 does
  bool refused = false;     // Layer II frames inside
  // Changes the first part's bytes after encoding (before the parts are joined).
  std::function<void(std::string&)> alter{};
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> kCover = {"-f",
                                         "lavfi",
                                         "-i",
                                         "color=c=blue:s=32x32:r=1:d=1",
                                         "-map",
                                         "0:a",
                                         "-map",
                                         "1:v",
                                         "-c:v",
                                         "mjpeg",
                                         "-disposition:v",
                                         "attached_pic",
                                         "-id3v2_version",
                                         "3"};

std::vector<Case> cases() {
  auto ff = [](std::vector<std::string> extra, std::vector<std::string> args) {
    extra.insert(extra.end(), args.begin(), args.end());
    return extra;
  };
  const Part cbr128{Tool::Lame, 44100, 2, {"-b", "128"}};
  return {
      {.name = "Mpeg1_44k_JointCbr", .parts = {{Tool::Lame, 44100, 2, {"-b", "128", "-m", "j"}}}},
      {.name = "Mpeg1_48k_StereoVbr", .parts = {{Tool::Lame, 48000, 2, {"-V", "4", "-m", "s"}}}},
      {.name = "Mpeg1_32k_MonoCrc",
       .parts = {{Tool::Lame, 32000, 1, {"-b", "64", "-m", "m", "-p"}}},
       .crc = true},
      {.name = "Mpeg1_44k_DualFreeFormat",
       .parts = {{Tool::Lame, 44100, 2, {"--freeformat", "-b", "256", "-m", "d"}}},
       .freeFormat = true},
      {.name = "Mpeg2_16k_MonoVbr", .parts = {{Tool::Lame, 16000, 1, {"-V", "6", "-m", "m"}}}},
      {.name = "Mpeg2_22k_StereoCrc",
       .parts = {{Tool::Lame, 22050, 2, {"-b", "64", "-m", "s", "-p"}}},
       .crc = true},
      {.name = "Mpeg2_24k_Dual", .parts = {{Tool::Lame, 24000, 2, {"-b", "96", "-m", "d"}}}},
      {.name = "Mpeg25_8k_Mono", .parts = {{Tool::Lame, 8000, 1, {"-b", "16", "-m", "m"}}}},
      {.name = "Mpeg25_11k_JointVbrCrc",
       .parts = {{Tool::Lame, 11025, 2, {"-V", "7", "-m", "j", "-p"}}},
       .crc = true},
      {.name = "NoInfoFrameId3v23Cover",
       .parts = {{Tool::FFmpeg, 44100, 2,
                  ff(kCover, {"-c:a", "libmp3lame", "-b:a", "160k", "-write_xing", "0"})}}},
      {.name = "Id3v24FooterApeLyrics3v2Id3v1",
       .parts = {{Tool::Lame, 44100, 2, {"-b", "96"}}},
       .head = id3v2(4, true),
       .tail = apeV2(true) + lyrics3v2() + id3v1()},
      {.name = "Lyrics3v1ApeNoHeaderId3v1",
       .parts =
           {{Tool::FFmpeg, 48000, 1, {"-c:a", "libmp3lame", "-q:a", "5", "-id3v2_version", "0"}}},
       .tail = lyrics3v1() + apeV2(false) + id3v1()},
      // 405 bytes off 417: the last frame keeps its header and 8 bytes of side
      // information, the first global_gain and part of the next fields.
      {.name = "TruncatedLastFrame", .parts = {cbr128}, .cut = 405},
      {.name = "JunkBetweenFrames", .parts = {cbr128, cbr128}, .between = junk()},
      {.name = "RateChangeWithId3v2Between",
       .parts = {cbr128, {Tool::Lame, 22050, 1, {"-b", "48", "-m", "m"}}},
       .between = id3v2(3, false)},
      // An ID3v2 header between frames whose size runs far past the audio's end.
      {.name = "Id3HeaderOfNoTagBetweenFrames",
       .parts = {cbr128},
       .alter = insertAfterFrame(40, std::string("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10))},
      // A joined file whose second tag lost most of its body: its size ends inside the frames.
      {.name = "CutTagOfASecondFile", .parts = {cbr128, cbr128}, .between = cutTag(3000, 200)},
      // Decoders play frames with the reserved emphasis value.
      {.name = "ReservedEmphasisInSomeFrames",
       .parts = {cbr128},
       .alter = reservedEmphasis(20, 30)},
      // The second file's information frame continues the first file's run of frames.
      {.name = "TwoFilesJoined", .parts = {cbr128, {Tool::Lame, 44100, 2, {"-V", "4"}}}},
      {.name = "Layer2Inside",
       .parts =
           {{Tool::FFmpeg, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"}},
            {Tool::FFmpeg, 44100, 2, {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}}},
       .refused = true},
  };
}

class RealMp3Gain : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    NEED_REAL_FFMPEG(!testsupport::mediaFFmpeg().empty());
    for (const Part& p : GetParam().parts) {
      if (p.tool == Tool::Lame && kLame.empty()) {
        GTEST_SKIP() << "no LAME here (on Linux: apt-get install lame, or run scripts/setup.sh; "
                        "under Wine the host's LAME cannot be run)";
      }
    }
    if (GetParam().freeFormat && kMpg123.empty()) {
      GTEST_SKIP() << "no mpg123 here to decode free format (apt-get install mpg123)";
    }
  }

  // Quiet material (peaks near -15 dBFS: +4 steps stay far from full scale),
  // tones and noise, different in each channel.
  bool encode(const Part& p, const std::string& out) {
    std::string expr = "0.1*sin(2*PI*997*t)+0.03*sin(2*PI*3001*t)+0.03*(random(0)-0.5)";
    if (p.channels == 2) expr += "|0.08*sin(2*PI*441*t)+0.04*sin(2*PI*1999*t)+0.03*(random(1)-0.5)";
    const std::string source = "aevalsrc=" + expr + ":s=" + std::to_string(p.rate) + ":d=2";
    if (p.tool == Tool::FFmpeg) {
      std::vector<std::string> a = {"-f", "lavfi", "-i", source};
      a.insert(a.end(), p.args.begin(), p.args.end());
      a.insert(a.end(), {"-ac", std::to_string(p.channels), nativePath(out)});
      return testsupport::runRealFFmpeg(a);
    }
    const std::string wav = out + ".wav";
    if (!testsupport::runRealFFmpeg(
            {"-f", "lavfi", "-i", source, "-c:a", "pcm_s16le", nativePath(wav)})) {
      return false;
    }
    // LAME would pick a lower rate for a low bitrate by itself.
    std::string khz = std::to_string(p.rate / 1000.0);
    khz.erase(khz.find_last_not_of('0') + 1);
    if (khz.back() == '.') khz.pop_back();
    std::vector<std::string> a = {"--quiet", "--resample", khz};
    a.insert(a.end(), p.args.begin(), p.args.end());
    a.insert(a.end(), {nativePath(wav), nativePath(out)});
    const ToolRun r = runTool(kLame, a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
  }

  struct Decoded {
    std::vector<float> samples;
    std::size_t errorLines = 0;
  };
  // Decoded as floats (FFmpeg's float decoder, or mpg123 for free format),
  // with the count of error lines the decoder printed.
  Decoded decode(const std::string& mp3, bool crcCheck = false) {
    const std::string raw = mp3 + ".f32";
    Decoded d;
    if (GetParam().freeFormat) {
      const ToolRun r =
          runTool(kMpg123, {"-q", "-e", "f32", "-O", nativePath(raw), nativePath(mp3)});
      d.errorLines = lineCount(r.err);
    } else {
      std::vector<std::string> a = {"-hide_banner", "-v", "error", "-y"};
      if (crcCheck) a.insert(a.end(), {"-err_detect", "crccheck"});
      a.insert(a.end(),
               {"-c:a", "mp3float", "-i", nativePath(mp3), "-f", "f32le", nativePath(raw)});
      d.errorLines = lineCount(testsupport::runMediaFFmpeg(a).text);
    }
    const fsys::Contents c = fsys::readFile(raw);
    d.samples.resize(c.bytes.size() / sizeof(float));
    std::memcpy(d.samples.data(), c.bytes.data(), d.samples.size() * sizeof(float));
    return d;
  }

  TempDir tmp;
};

// The length of the ID3v2 tag that opens bytes (0 when none), read here
// independently of the editor.
std::size_t leadingTag(const std::string& b) {
  if (b.size() < 10 || b.compare(0, 3, "ID3") != 0) return 0;
  std::size_t n = 0;
  for (int i = 6; i < 10; ++i)
    n = (n << 7) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
  return n + 10 + ((b[5] & 0x10) ? 10 : 0);
}

TEST_P(RealMp3Gain, DecodesToTheOriginalTimesTheGain) {
  const Case& c = GetParam();
  std::string audio;
  std::uint64_t leastFrames = 0;
  // Where each part's information frame lies in the original, and its length.
  std::vector<std::pair<std::size_t, std::size_t>> infoFrames;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    leastFrames +=
        static_cast<std::uint64_t>(2 * c.parts[i].rate / (c.parts[i].rate >= 32000 ? 1152 : 576));
    const std::string part = tmp.full("part" + std::to_string(i) + ".mp3");
    ASSERT_TRUE(encode(c.parts[i], part));
    if (i > 0) audio += c.between;
    std::string bytes = fsys::readFile(part).bytes;
    if (i == 0 && c.alter) {
      c.alter(bytes);
      if (HasFatalFailure()) return;
    }
    const std::size_t first = leadingTag(bytes);
    const std::string opening = bytes.substr(first, 64);
    const auto h = mp3::parseHeader({reinterpret_cast<const std::uint8_t*>(opening.data()),
                                     std::min<std::size_t>(opening.size(), 4)});
    if (h && h->length() &&
        (opening.find("Info") != std::string::npos || opening.find("Xing") != std::string::npos)) {
      infoFrames.emplace_back(c.head.size() + audio.size() + first, *h->length());
    }
    audio += bytes;
  }
  ASSERT_GT(audio.size(), c.cut + 1000);
  audio.resize(audio.size() - c.cut);
  const std::string original = c.head + audio + c.tail;
  const std::string src = tmp.file("original.mp3", original);
  const std::size_t before = c.head.empty() ? leadingTag(original) : c.head.size();

  const Decoded plain = decode(src);
  ASSERT_GT(plain.samples.size(), 1000u);
  if (c.crc) {
    EXPECT_EQ(decode(src, true).errorLines, 0u) << "the original's CRCs";
  }

  for (const int k : {2, -3, 4}) {
    SCOPED_TRACE("K = " + std::to_string(k));
    fsys::OwnFile out = fsys::createOwnFile(tmp.path(), "gain", ".mp3", false);
    ASSERT_TRUE(out);
    const Result<mp3::GainEditReport> r = mp3::writeWithGain(src, out, k);
    if (c.refused) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, ErrorKind::FormRefused);
      EXPECT_FALSE(r.error().message.empty());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << messageOf(r);
    EXPECT_GE(r->frames, leastFrames) << "two seconds of each part";
    EXPECT_EQ(r->clamped, 0u) << "the material's gains are far from the ends";
    const std::string edited = fsys::readFile(out.path()).bytes;
    ASSERT_EQ(edited.size(), original.size());
    EXPECT_EQ(edited.substr(0, before), original.substr(0, before)) << "the bytes before the audio";
    EXPECT_EQ(edited.substr(edited.size() - c.tail.size()), c.tail) << "the tags at the end";
    EXPECT_NE(edited, original);
    for (const auto& [at, length] : infoFrames) {
      EXPECT_TRUE(edited.substr(at, length) == original.substr(at, length))
          << "the information frame at " << at << " as it was";
    }

    // The same bytes whatever the pieces the editor is fed.
    const std::uint64_t end =
        *mp3::audioEnd(original.size(), [&](std::uint64_t at, std::size_t n, std::string& got) {
          got = original.substr(static_cast<std::size_t>(at), n);
          return got.size() == n;
        });
    mp3::GainEditor pieces(k, end);
    std::string fed;
    for (std::size_t at = 0, step = 1; at < end; at += step, step = step % 997 + 13) {
      pieces.feed(std::string_view(original).substr(at, std::min<std::size_t>(step, end - at)),
                  fed);
    }
    pieces.finish(fed);
    EXPECT_TRUE(fed == edited.substr(0, static_cast<std::size_t>(end))) << "fed in small pieces";

    const Decoded louder = decode(out.path());
    ASSERT_EQ(louder.samples.size(), plain.samples.size());
    const double gain = std::pow(2.0, k / 4.0);
    double worst = 0, peak = 0;
    for (std::size_t i = 0; i < plain.samples.size(); ++i) {
      worst = std::max(worst, std::abs(louder.samples[i] - plain.samples[i] * gain));
      peak = std::max(peak, static_cast<double>(std::abs(louder.samples[i])));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(peak, 0.9) << "the material must stay clear of full scale";
    EXPECT_LE(louder.errorLines, plain.errorLines);
    if (c.crc) {
      EXPECT_EQ(decode(out.path(), true).errorLines, 0u) << "the edited file's CRCs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealMp3Gain, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
