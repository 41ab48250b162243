// The AAC access-unit reader and gain on real streams from FFmpeg's AAC
// encoder with each of its coders and tools, checked by decoding: every unit
// parses to exactly its end, and the raised stream decodes to the original
// times 2^(K/4) (the very samples, for whole powers of two).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/aac/gain_file.h"
#include "engine/aac/raw_block.h"
#include "engine/ffmpeg/native_path.h"
#include "engine/files/fsys.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

// An ADTS stream cut into its frames: the tests' way to the access units
// (an MP4 holds the same units without the headers).
struct AdtsFrame {
  std::size_t payload = 0;  // where the raw_data_block starts
  std::size_t end = 0;
  aac::StreamConfig config;
};
std::vector<AdtsFrame> adtsFrames(const std::string& s) {
  std::vector<AdtsFrame> frames;
  for (std::size_t at = 0; at + 7 <= s.size();) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[at + i]); };
    if (b(0) != 0xFF || (b(1) & 0xF6) != 0xF0) return {};
    const bool crc = (b(1) & 1) == 0;
    AdtsFrame f;
    f.config.objectType = (b(2) >> 6) + 1;
    f.config.rateIndex = (b(2) >> 2) & 0xF;
    f.config.channelConfiguration = ((b(2) & 1) << 2) | (b(3) >> 6);
    const std::size_t length = ((b(3) & 3u) << 11) | (std::size_t{b(4)} << 3) | (b(5) >> 5);
    if ((b(6) & 3) != 0 || length < 7) return {};  // one raw block per frame
    f.payload = at + (crc ? 9 : 7);
    f.end = at + length;
    if (f.end > s.size()) return {};
    frames.push_back(f);
    at = f.end;
  }
  return frames;
}

std::span<const std::uint8_t> bytesOf(const std::string& s, std::size_t from, std::size_t to) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()) + from, to - from};
}

struct Case {
  const char* name;
  int rate;
  int channels;
  const char* bitrate;
  std::vector<std::string> encoder;  // options of FFmpeg's AAC encoder
};
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name;
}

const Case kCases[] = {
    {"TwoloopStereo44k", 44100, 2, "128k", {"-aac_coder", "twoloop"}},
    {"FastStereo48k", 48000, 2, "192k", {"-aac_coder", "fast"}},
    {"AnmrMono32k", 32000, 1, "64k", {"-aac_coder", "anmr", "-strict", "-2"}},
    {"NoiseSubstitution", 44100, 2, "48k", {"-aac_pns", "1"}},
    {"TnsAndIntensity", 44100, 2, "64k", {"-aac_tns", "1", "-aac_is", "1"}},
    {"MidSide", 48000, 2, "96k", {"-aac_ms", "1", "-aac_is", "0"}},
    {"Surround51", 48000, 6, "384k", {}},
    {"Low8k", 8000, 1, "16k", {}},
    {"High320k", 48000, 2, "320k", {}},
    {"Rate22k", 22050, 2, "40k", {}},
};

class RealAacGain : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { NEED_REAL_FFMPEG(!testsupport::mediaFFmpeg().empty()); }

  bool encode(const Case& c, const std::string& out) {
    // Music-like: tones that come and go over noise, with silence in the middle.
    const std::string source =
        "aevalsrc=0.3*sin(2*PI*440*t)*(1+sin(2*PI*0.5*t))/"
        "2+0.2*sin(2*PI*3100*t)*gt(mod(t\\,1)\\,0.5):s=" +
        std::to_string(c.rate) + ":d=3";
    std::vector<std::string> a = {
        "-hide_banner",
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        source,
        "-f",
        "lavfi",
        "-i",
        "anoisesrc=a=0.05:c=pink:d=3:r=" + std::to_string(c.rate),
        "-filter_complex",
        "[0][1]amix=inputs=2:normalize=0,volume=enable='between(t,1.2,1.5)':volume=0",
        "-ac",
        std::to_string(c.channels),
        "-c:a",
        "aac",
        "-b:a",
        c.bitrate};
    a.insert(a.end(), c.encoder.begin(), c.encoder.end());
    a.insert(a.end(), {"-f", "adts", nativePath(out)});
    const RunResult r = testsupport::runMediaFFmpeg(a);
    EXPECT_TRUE(r.outcome.has_value()) << r.text;
    return r.outcome.has_value();
  }

  std::vector<float> decode(const std::string& aac, std::string* log = nullptr) {
    const std::string raw = aac + ".f32";
    const RunResult r =
        testsupport::runMediaFFmpeg({"-hide_banner", "-v", "error", "-y", "-c:a", "aac", "-i",
                                     nativePath(aac), "-f", "f32le", nativePath(raw)});
    if (log) *log = r.text;
    const fsys::Contents c = fsys::readFile(raw);
    std::vector<float> samples(c.bytes.size() / sizeof(float));
    std::memcpy(samples.data(), c.bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  TempDir tmp;
};

TEST_P(RealAacGain, EveryUnitParsesToItsEndAndTheRaisedStreamDecodesTimesTheGain) {
  const std::string src = tmp.full("original.aac");
  ASSERT_TRUE(encode(GetParam(), src));
  const std::string original = fsys::readFile(src).bytes;
  const std::vector<AdtsFrame> frames = adtsFrames(original);
  ASSERT_GT(frames.size(), 20u);
  std::vector<aac::BlockRead> blocks;
  std::size_t gains = 0;
  for (const AdtsFrame& f : frames) {
    ASSERT_EQ(f.config.objectType, 2);
    blocks.push_back(aac::readRawBlock(bytesOf(original, f.payload, f.end), f.config));
    ASSERT_EQ(blocks.back().refusal, "") << "frame at " << f.payload;
    gains += blocks.back().gains.size();
  }
  const int channels = GetParam().channels;
  EXPECT_EQ(gains, frames.size() * static_cast<std::size_t>(channels));

  const std::vector<float> plain = decode(src);
  ASSERT_GT(plain.size(), 1000u);
  for (const int k : {2, -3, 4, 8}) {
    SCOPED_TRACE("K = " + std::to_string(k));
    std::string raised = original;
    std::size_t untouched = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (!aac::canRaise(blocks[i], k)) {
        ++untouched;
        continue;
      }
      auto* p = reinterpret_cast<std::uint8_t*>(raised.data()) + frames[i].payload;
      aac::raise({p, frames[i].end - frames[i].payload}, blocks[i], k);
    }
    ASSERT_EQ(untouched, 0u);
    ASSERT_EQ(raised.size(), original.size());
    const std::string out = tmp.file("raised" + std::to_string(k) + ".aac", raised);
    std::string log;
    const std::vector<float> louder = decode(out, &log);
    EXPECT_EQ(log, "");
    ASSERT_EQ(louder.size(), plain.size());
    const double factor = std::pow(2.0, k / 4.0);
    double worst = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      worst = std::max(worst, std::fabs(louder[i] - plain[i] * factor));
    }
    EXPECT_LT(worst, k % 4 == 0 ? 1e-30 : 1.1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, RealAacGain, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace

namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::string be(std::uint64_t v, int n) {
  std::string out(static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

// The boxes of s (32-bit sizes only, as FFmpeg writes small files), each
// container on the way to the sample tables rebuilt with its 'stco' made a
// 'co64' of the same offsets: the form of a file past 4 GB, which no test
// file here can be. The chunks do not move when the movie box comes last.
std::string withLargeOffsets(const std::string& s) {
  std::string out;
  for (std::size_t at = 0; at + 8 <= s.size();) {
    const std::uint32_t size = be32(s, at);
    const std::string type = s.substr(at + 4, 4);
    const std::string body = s.substr(at + 8, size - 8);
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      const std::string inner = withLargeOffsets(body);
      out += be(inner.size() + 8, 4) + type + inner;
    } else if (type == "stco") {
      const std::uint32_t count = be32(body, 4);
      std::string table = body.substr(0, 8);
      for (std::uint32_t i = 0; i < count; ++i) table += be(be32(body, 8 + 4 * i), 8);
      out += be(table.size() + 8, 4) + "co64" + table;
    } else {
      out += s.substr(at, size);
    }
    at += size;
  }
  return out;
}

// Whole MP4 files, as FFmpeg's muxers write them.
struct FileCase {
  const char* name;
  const char* extension;
  std::vector<std::string> output;  // how the file is made from the audio (and video)
  bool video = false;
  int audioTracks = 1;
  bool largeOffsets = false;  // its chunk offsets rewritten as 64-bit ones
};
std::ostream& operator<<(std::ostream& os, const FileCase& c) {
  return os << c.name;
}

const FileCase kFiles[] = {
    {"M4a", ".m4a", {"-c:a", "aac", "-b:a", "128k"}},
    {"FastStart", ".m4a", {"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"}},
    {"VideoMp4", ".mp4", {"-c:v", "mpeg4", "-q:v", "8", "-c:a", "aac", "-b:a", "128k"}, true},
    {"TwoAudioTracks",
     ".mp4",
     {"-map", "0:a", "-map", "0:a", "-c:a", "aac", "-b:a", "96k"},
     false,
     2},
    {"Fragmented",
     ".mp4",
     {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "500000"}},
    {"FragmentedBaseMoof",
     ".mp4",
     {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
      "300000"}},
    {"FragmentedVideo",
     ".mp4",
     {"-c:v", "mpeg4", "-g", "10", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov"},
     true},
    {"QuickTimeMov", ".mov", {"-c:a", "aac", "-b:a", "128k", "-f", "mov"}},
    {"Surround51", ".m4a", {"-ac", "6", "-c:a", "aac", "-b:a", "320k"}},
    {"Surround71", ".m4a", {"-ac", "8", "-c:a", "aac", "-b:a", "448k"}},
    {"LargeOffsets", ".m4a", {"-c:a", "aac", "-b:a", "128k"}, false, 1, true},
};

class RealAacFile : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override { NEED_REAL_FFMPEG(!testsupport::mediaFFmpeg().empty()); }

  bool make(const FileCase& c, const std::string& out) {
    std::vector<std::string> a = {
        "-hide_banner",
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "aevalsrc=0.3*sin(2*PI*440*t)*(1+sin(2*PI*0.7*t))/2|0.2*sin(2*PI*660*t):s=44100:d=4"};
    if (c.video) a.insert(a.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=4"});
    a.insert(a.end(), c.output.begin(), c.output.end());
    a.push_back(nativePath(out));
    const RunResult r = testsupport::runMediaFFmpeg(a);
    EXPECT_TRUE(r.outcome.has_value()) << r.text;
    return r.outcome.has_value();
  }
  std::vector<float> audio(const std::string& file, int track) {
    const std::string raw = file + "." + std::to_string(track) + ".f32";
    const RunResult r = testsupport::runMediaFFmpeg(
        {"-hide_banner", "-v", "error", "-y", "-c:a", "aac", "-i", nativePath(file), "-map",
         "0:a:" + std::to_string(track), "-f", "f32le", nativePath(raw)});
    EXPECT_EQ(r.text, "");
    const fsys::Contents c = fsys::readFile(raw);
    std::vector<float> samples(c.bytes.size() / sizeof(float));
    std::memcpy(samples.data(), c.bytes.data(), samples.size() * sizeof(float));
    return samples;
  }
  // The video's packets, one hash each.
  std::string videoHashes(const std::string& file) {
    const std::string hashes = file + ".md5";
    const RunResult r = testsupport::runMediaFFmpeg({"-hide_banner", "-v", "error", "-y", "-i",
                                                     nativePath(file), "-map", "0:v", "-c", "copy",
                                                     "-f", "framemd5", nativePath(hashes)});
    EXPECT_EQ(r.text, "");
    return fsys::readFile(hashes).bytes;
  }

  TempDir tmp;
};

TEST_P(RealAacFile, OnlyTheAudioGainsChange) {
  const FileCase& c = GetParam();
  const std::string src = tmp.full(std::string("original") + c.extension);
  ASSERT_TRUE(make(c, src));
  if (c.largeOffsets) {
    const std::string rewritten = withLargeOffsets(fsys::readFile(src).bytes);
    ASSERT_NE(rewritten.find("co64"), std::string::npos);
    ASSERT_TRUE(fsys::writeFile(src, rewritten));
  }
  const std::string original = fsys::readFile(src).bytes;
  constexpr int kSteps = 3;
  const aac::EditedBytes edited = aac::editInMemory(original, kSteps);
  ASSERT_EQ(edited.refusal, "");
  ASSERT_EQ(edited.bytes.size(), original.size());
  EXPECT_GT(edited.report.units, 40u * static_cast<std::uint64_t>(c.audioTracks));
  std::size_t changed = 0;
  for (std::size_t i = 0; i < original.size(); ++i) changed += original[i] != edited.bytes[i];
  EXPECT_GT(changed, 0u);
  const std::string out = tmp.file(std::string("raised") + c.extension, edited.bytes);

  // Through the file copy too: the same bytes.
  fsys::OwnFile own = fsys::createOwnFile(tmp.path(), ".t_", c.extension, false);
  ASSERT_TRUE(own);
  ASSERT_TRUE(aac::writeWithGain(src, own, kSteps).has_value());
  EXPECT_TRUE(fsys::readFile(own.path()).bytes == edited.bytes);

  const double factor = std::pow(2.0, kSteps / 4.0);
  for (int t = 0; t < c.audioTracks; ++t) {
    const std::vector<float> plain = audio(src, t), louder = audio(out, t);
    ASSERT_GT(plain.size(), 1000u);
    ASSERT_EQ(louder.size(), plain.size());
    double worst = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      worst = std::max(worst, std::fabs(louder[i] - plain[i] * factor));
    }
    EXPECT_LT(worst, 1.1e-6) << "track " << t;
  }
  if (c.video) {
    const std::string before = videoHashes(src);
    EXPECT_GT(before.size(), 1000u);
    EXPECT_EQ(videoHashes(out), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealAacFile, ::testing::ValuesIn(kFiles),
                         [](const auto& f) { return std::string(f.param.name); });

}  // namespace
