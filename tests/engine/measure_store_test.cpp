// The store of measures: a file added again unchanged is not measured again,
// any other version is; what is read back from disk is never trusted; two
// writers leave a valid store; a file leveled by steps is stored with its
// known new figures.
#include "engine/store/measure_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "engine/level/level.h"
#include "support/fake_trace.h"
#include "support/media_files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "base/utf.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

using namespace sonarelo;
using sonarelo::test::TempDir;

namespace {

// Gives the file at path the time of change modified (fsys::FileState's unit).
bool setModified(const std::string& path, std::int64_t modified) {
#ifdef _WIN32
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME ft{static_cast<DWORD>(static_cast<std::uint64_t>(modified) & 0xffffffff),
              static_cast<DWORD>(static_cast<std::uint64_t>(modified) >> 32)};
  const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
  CloseHandle(h);
  return ok;
#else
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(modified / 1000000000), modified % 1000000000}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

// The store in use for one test, in a folder of its own, and none after it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storeFile = winpath::join(tmp.dir("cache"), "medidas.bin");
    reopen();
  }
  void TearDown() override { useMeasureStore(nullptr); }
  // A new start: the store as the file holds it.
  void reopen() {
    store = std::make_shared<MeasureStore>(storeFile);
    useMeasureStore(store);
  }
  // The fake FFmpeg's runs since the trace was last read.
  int runs() {
    const auto events = testsupport::readTrace(trace);
    int n = 0;
    for (const auto& e : events) n += e.start ? 1 : 0;
    fsys::removeFile(trace);
    return n;
  }

  TempDir tmp;
  std::string storeFile;
  std::shared_ptr<MeasureStore> store;
  std::string trace = tmp.full("trace.txt");
  testsupport::ScopedEnv traced{"FAKE_FFMPEG_TRACE", trace};
};

StoredMeasure sample(const std::string& path, std::int64_t stamp) {
  Measure m;
  m.I = -17.25;
  m.TP = -std::numeric_limits<double>::infinity();
  m.LRA = 4.5;
  m.SampleRate = 48000;
  m.Duration = 211.4;
  m.Format = "mov,mp4,m4a,3gp,3g2,mj2";
  // A song's blocks over 40 LU, then leveled by a few steps.
  std::vector<double> blocks;
  for (int k = 0; k < 2400; ++k) blocks.push_back(-37 + (k * 7919 % 400) * 0.1);
  m.Blocks = BlockHistogram::of(blocks).raised(4.5154);
  return {path, {{7, 42}, 123456, 1'700'000'000'123'456'789}, 99, stamp, m};
}

TEST(StoreFormat, GivesBackWhatItWrote) {
  const std::vector<StoredMeasure> in = {sample("C:\\Música\\canción.mp3", 5),
                                         sample("/home/ana/b.mp4", 6)};
  const auto out = decodeStore(encodeStore(in));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ((*out)[k].path, in[k].path);
    EXPECT_EQ((*out)[k].state, in[k].state);
    EXPECT_EQ((*out)[k].build, in[k].build);
    EXPECT_EQ((*out)[k].stamp, in[k].stamp);
    EXPECT_EQ((*out)[k].measure.I, in[k].measure.I);
    EXPECT_EQ((*out)[k].measure.TP, in[k].measure.TP);
    EXPECT_EQ((*out)[k].measure.LRA, in[k].measure.LRA);
    EXPECT_EQ((*out)[k].measure.SampleRate, in[k].measure.SampleRate);
    EXPECT_EQ((*out)[k].measure.Duration, in[k].measure.Duration);
    EXPECT_EQ((*out)[k].measure.Format, in[k].measure.Format);
    EXPECT_EQ((*out)[k].measure.Blocks, in[k].measure.Blocks);
    EXPECT_EQ((*out)[k].measure.Blocks.blocks(), 2400u);
  }
  EXPECT_TRUE(decodeStore(encodeStore({})));
  // A measure of no blocks (silence) as well.
  StoredMeasure silent = sample("s.mp3", 7);
  silent.measure.Blocks = {};
  const auto back = decodeStore(encodeStore({silent}));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->front().measure.Blocks.empty());
}

// Whatever is wrong with the bytes, nothing of them is taken.
TEST(StoreFormat, RefusesAnyDamage) {
  const std::string good = encodeStore({sample("a.mp3", 1), sample("b.mp3", 2)});
  ASSERT_TRUE(decodeStore(good));
  for (size_t at = 0; at < good.size(); ++at) {
    for (const int flip : {0x01, 0x80, 0xff}) {
      std::string bad = good;
      bad[at] = static_cast<char>(static_cast<unsigned char>(bad[at]) ^ flip);
      EXPECT_FALSE(decodeStore(bad)) << "byte " << at << " flipped by " << flip;
    }
  }
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(decodeStore(good.substr(0, n))) << "cut to " << n;
  }
  EXPECT_FALSE(decodeStore(good + "x"));
  EXPECT_FALSE(decodeStore(std::string(4096, '\x5a')));

  // Well-formed, checksum right, but not what the program writes.
  struct Case {
    const char* name;
    std::function<void(StoredMeasure&)> spoil;
  };
  const Case cases[] = {
      {"NaN loudness", [](StoredMeasure& e) { e.measure.I = std::nan(""); }},
      {"+inf peak",
       [](StoredMeasure& e) { e.measure.TP = std::numeric_limits<double>::infinity(); }},
      {"silence flag wrong", [](StoredMeasure& e) { e.measure.Silent = true; }},
      {"no rate", [](StoredMeasure& e) { e.measure.SampleRate = 0; }},
      {"negative range", [](StoredMeasure& e) { e.measure.LRA = -1; }},
      {"negative duration", [](StoredMeasure& e) { e.measure.Duration = -1; }},
      {"empty path", [](StoredMeasure& e) { e.path.clear(); }},
      {"NUL in path", [](StoredMeasure& e) { e.path = std::string("a\0b", 3); }},
      {"odd form", [](StoredMeasure& e) { e.measure.Format = "mp3\n"; }},
      {"no build", [](StoredMeasure& e) { e.build = 0; }},
      {"blocks moved by no number",
       [](StoredMeasure& e) { e.measure.Blocks = e.measure.Blocks.raised(std::nan("")); }},
  };
  for (const Case& c : cases) {
    StoredMeasure e = sample("a.mp3", 1);
    c.spoil(e);
    EXPECT_FALSE(decodeStore(encodeStore({sample("b.mp3", 1), e}))) << c.name;
  }
  EXPECT_FALSE(decodeStore(encodeStore({sample("a.mp3", 1), sample("a.mp3", 2)}))) << "twice";

  // A store of the format before the blocks were kept, even an empty one,
  // is not read: its measures are measured again.
  std::string before = encodeStore({});
  before[16] = 1;
  EXPECT_FALSE(decodeStore(before));
}

// Each version of a file other than the stored one is measured again; a
// new start takes the stored measure of the file as it was.
TEST_F(StoreTest, OnlyTheVeryVersionMeasuredIsTaken) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> change;
    bool measuredAgain;
  };
  const std::vector<std::string> script = {"analyze: measure -20 -3"};
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, false},
      {"touched",
       [](const std::string& f) {
         ASSERT_TRUE(setModified(f, fsys::fileState(f)->modified + 20'000'000));
       },
       true},
      {"grown",
       [&](const std::string& f) {
         testsupport::fakeMediaFile(f, {script[0], "# one more line"});
       },
       true},
      {"renamed over by another file",
       [&](const std::string& f) {
         const std::string other =
             testsupport::fakeMediaFile(f + ".otro", {"analyze: measure -21 -3"});
         ASSERT_TRUE(fsys::renameReplace(other, f));
       },
       true},
      {"replaced by another of the same size and time",
       [&](const std::string& f) {
         const fsys::FileState before = *fsys::fileState(f);
         const std::string other = testsupport::fakeMediaFile(f + ".otro", script);
         ASSERT_TRUE(setModified(other, before.modified));
         ASSERT_TRUE(fsys::renameReplace(other, f));
         const fsys::FileState after = *fsys::fileState(f);
         ASSERT_EQ(after.size, before.size);
         ASSERT_EQ(after.modified, before.modified);
         ASSERT_NE(after.id, before.id);
       },
       true},
  };
  const std::string ffmpeg = testsupport::fakeFFmpeg();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        testsupport::fakeMediaFile(tmp.full(std::string(c.name) + ".mp3"), script);
    const MeasureResult first = measureRemembered(ffmpeg, file);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(runs(), 1);
    ASSERT_TRUE(store->save());
    reopen();
    c.change(file);
    const MeasureResult again = measureRemembered(ffmpeg, file);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(runs(), c.measuredAgain ? 1 : 0);
    if (!c.measuredAgain) {
      EXPECT_EQ((*again)->I, (*first)->I);
      EXPECT_EQ((*again)->TP, (*first)->TP);
      EXPECT_EQ((*again)->Format, (*first)->Format);
    }
  }
}

TEST_F(StoreTest, AnotherFFmpegBuildMeasuresAgain) {
  const std::string file =
      testsupport::fakeMediaFile(tmp.full("a.mp3"), {"analyze: measure -20 -3"});
  const std::string ffmpeg = testsupport::fakeFFmpeg();
  ASSERT_TRUE(measureRemembered(ffmpeg, file));
  EXPECT_EQ(runs(), 1);
  // The same program in another file: another build as far as anyone can tell.
  const std::string other = tmp.full(winpath::base(ffmpeg));
  ASSERT_TRUE(fsys::writeFile(other, fsys::readFile(ffmpeg).bytes));
#ifndef _WIN32
  ASSERT_EQ(::chmod(other.c_str(), 0755), 0);
#endif
  EXPECT_NE(ffmpegBuildKey(other), ffmpegBuildKey(ffmpeg));
  ASSERT_TRUE(measureRemembered(other, file));
  EXPECT_EQ(runs(), 1);
  // A name left to the PATH: no key, nothing stored or taken.
  EXPECT_EQ(ffmpegBuildKey("no-such-ffmpeg-here"), 0u);
}

TEST_F(StoreTest, SomethingElseOnDiskIsIgnoredAndRebuilt) {
  const std::string file =
      testsupport::fakeMediaFile(tmp.full("a.mp3"), {"analyze: measure -20 -3"});
  const std::string ffmpeg = testsupport::fakeFFmpeg();
  ASSERT_TRUE(measureRemembered(ffmpeg, file));
  ASSERT_TRUE(store->save());
  const std::string good = fsys::readFile(storeFile).bytes;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  const Case cases[] = {{"cut short", good.substr(0, good.size() - 3)},
                        {"a byte flipped", flipped},
                        {"garbage", std::string(good.size(), '\x07')},
                        {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs();
    ASSERT_TRUE(fsys::writeFile(storeFile, c.bytes));
    reopen();
    EXPECT_EQ(store->size(), 0u);
    ASSERT_TRUE(measureRemembered(ffmpeg, file));
    EXPECT_EQ(runs(), 1);
    ASSERT_TRUE(store->save());
    const auto rebuilt = decodeStore(fsys::readFile(storeFile).bytes);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->size(), 1u);
  }
  // A folder where the file should be: nothing read, nothing written, measured as ever.
  ASSERT_TRUE(fsys::removeFile(storeFile));
  ASSERT_TRUE(fsys::createDirs(storeFile));
  reopen();
  ASSERT_TRUE(measureRemembered(ffmpeg, file));
  EXPECT_EQ(runs(), 1);
  EXPECT_FALSE(store->save());
}

TEST_F(StoreTest, TheOldestGoPastTheLimit) {
  std::vector<StoredMeasure> old;
  for (int k = 0; k < 5; ++k) old.push_back(sample("f" + std::to_string(k), 100 + k));
  ASSERT_TRUE(fsys::writeFile(storeFile, encodeStore(old)));
  MeasureStore limited(storeFile, 3);
  limited.put("new", {{1, 2}, 3, 4}, 99, sample("x", 0).measure);
  ASSERT_TRUE(limited.save());
  const auto kept = decodeStore(fsys::readFile(storeFile).bytes);
  ASSERT_TRUE(kept);
  std::vector<std::string> paths;
  for (const auto& e : *kept) paths.push_back(e.path);
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"f3", "f4", "new"}));
}

// However many histograms the measures hold, the file stays within its
// bound, with the entries used last, and stays readable.
TEST_F(StoreTest, TheFileKeepsWithinItsBytes) {
  const std::uint64_t bound = 8 * 1024;
  MeasureStore small(storeFile, kStoreLimit, bound);
  for (int k = 0; k < 40; ++k) {
    StoredMeasure e = sample("pista " + std::to_string(k) + ".mp3", 0);
    small.put(e.path, e.state, e.build, e.measure);
  }
  ASSERT_TRUE(small.save());
  const std::string bytes = fsys::readFile(storeFile).bytes;
  EXPECT_LE(bytes.size(), bound);
  const auto kept = decodeStore(bytes);
  ASSERT_TRUE(kept);
  EXPECT_GE(kept->size(), 5u);
  EXPECT_LT(kept->size(), 40u);
  // As full as the bound allows: one more entry would not have fitted.
  EXPECT_GT(bytes.size() + (bytes.size() - 32) / kept->size(), bound);
  MeasureStore again(storeFile, kStoreLimit, bound);
  EXPECT_EQ(again.size(), kept->size());
}

// A path longer than the reader takes (Windows allows 32,767 characters) is
// not stored, and the store stays readable.
TEST_F(StoreTest, WhatTheReaderWouldRefuseIsNeverStored) {
  const Measure m = sample("", 0).measure;
  store->put(std::string(5000, 'a'), {{1, 2}, 3, 4}, 99, m);
  store->put("short", {{1, 2}, 3, 4}, 99, m);
  ASSERT_TRUE(store->save());
  const auto onDisk = decodeStore(fsys::readFile(storeFile).bytes);
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->size(), 1u);
  EXPECT_EQ((*onDisk)[0].path, "short");
}

// Two programs saving at once (two stores on one file, each merging what it
// finds), and the threads of one program sharing one store: the file stays
// valid, and every entry in it is one that was put.
TEST_F(StoreTest, WritersAtOnceLeaveAValidStore) {
  const int perWriter = 200;
  auto writer = [&](const std::shared_ptr<MeasureStore>& s, const std::string& name) {
    for (int k = 0; k < perWriter; ++k) {
      StoredMeasure e = sample(name + std::to_string(k), 0);
      s->put(e.path, e.state, e.build, e.measure);
      (void)s->find(e.path, e.state, e.build);
      if (k % 20 == 19) s->save();
    }
    s->save();
  };
  auto other = std::make_shared<MeasureStore>(storeFile);
  std::vector<std::thread> threads;
  threads.emplace_back(writer, store, "a");
  threads.emplace_back(writer, store, "b");
  threads.emplace_back(writer, other, "c");
  for (std::thread& t : threads) t.join();
  const auto onDisk = decodeStore(fsys::readFile(storeFile).bytes);
  ASSERT_TRUE(onDisk);
  EXPECT_GE(onDisk->size(), static_cast<size_t>(perWriter));
  for (const auto& e : *onDisk) EXPECT_EQ(e.measure.I, sample("", 0).measure.I);
  // Saved once more, each takes in what the other wrote.
  store->put("z", {{1, 2}, 3, 4}, 99, sample("", 0).measure);
  ASSERT_TRUE(store->save());
  other->put("y", {{1, 2}, 3, 4}, 99, sample("", 0).measure);
  ASSERT_TRUE(other->save());
  const auto merged = decodeStore(fsys::readFile(storeFile).bytes);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), static_cast<size_t>(3 * perWriter + 2));
  // No temporary file is left beside it.
  EXPECT_EQ(fsys::listDir(winpath::dir(storeFile)).entries.size(), 1u);
}

TEST(StoreFolder, FollowsTheSystemsCacheFolder) {
  const testsupport::ScopedEnv none("SONARELO_CACHE_DIR", std::nullopt);
#ifdef _WIN32
  const testsupport::ScopedEnv local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
  EXPECT_EQ(measureStoreFile(), "C:\\Users\\ana\\AppData\\Local\\Sonarelo\\medidas.bin");
#else
  {
    const testsupport::ScopedEnv xdg("XDG_CACHE_HOME", "/tmp/xdg");
    EXPECT_EQ(measureStoreFile(), "/tmp/xdg/sonarelo/medidas.bin");
  }
  const testsupport::ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
  const testsupport::ScopedEnv home("HOME", "/home/ana");
  EXPECT_EQ(measureStoreFile(), "/home/ana/.cache/sonarelo/medidas.bin");
#endif
  const testsupport::ScopedEnv forTests("SONARELO_CACHE_DIR", "elsewhere");
  EXPECT_EQ(measureStoreFile(), winpath::join("elsewhere", "medidas.bin"));
}

// A file leveled by steps has its new figures stored: added again, it takes
// them with no run, and they are what the real FFmpeg measures in it.
class StoreRealTest : public StoreTest {};

TEST_F(StoreRealTest, FileLeveledByStepsKeepsItsKnownFigures) {
  const std::string ffmpeg = testsupport::realFFmpeg();
  NEED_REAL_FFMPEG(!ffmpeg.empty());
  struct Case {
    const char* name;
    Destination destination;
    bool lossless;
    bool stored;
  };
  const Case cases[] = {
      {"in place", Destination::inPlace(), true, true},
      {"beside", Destination(), true, true},
      {"into a folder", Destination::intoFolder(tmp.dir("salida")), true, true},
      {"re-encoded", Destination::intoFolder(tmp.dir("recod")), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = tmp.full(std::string(c.name) + ".mp3");
    ASSERT_TRUE(testsupport::makeTone(src, {.dBFS = -30, .seconds = 3}));
    const MeasureResult before = measureRemembered(ffmpeg, src);
    ASSERT_TRUE(before) << before.error().message;
    const ProcessFileResult leveled =
        ProcessFile(ffmpeg, src, *before, c.destination, {100, true, c.lossless});
    ASSERT_TRUE(leveled) << leveled.error().message;
    ASSERT_TRUE(store->save());
    reopen();
    const std::optional<fsys::FileState> state = fsys::fileState(leveled->path);
    ASSERT_TRUE(state);
    const MeasureRef stored =
        store->find(fsys::absolutePath(leveled->path), *state, ffmpegBuildKey(ffmpeg));
    ASSERT_EQ(stored != nullptr, c.stored);
    if (!stored) continue;
    EXPECT_TRUE(leveled->plan.inSteps);
    EXPECT_GT(stored->I, (*before)->I + 1);
    const MeasureResult real = measureFile(ffmpeg, leveled->path);
    ASSERT_TRUE(real) << real.error().message;
    EXPECT_NEAR(stored->I, (*real)->I, 0.1 + 1e-9);
    EXPECT_NEAR(stored->TP, (*real)->TP, 0.1 + 1e-9);
    EXPECT_NEAR(stored->LRA, (*real)->LRA, 0.1 + 1e-9);
    EXPECT_EQ(stored->Format, (*real)->Format);
    EXPECT_EQ(stored->SampleRate, (*real)->SampleRate);
  }
}

TEST(StoreSteps, MoveLevelsAndPeaksByTheStep) {
  Measure m;
  m.I = -68;
  m.TP = -9;
  m.LRA = 3;
  const Measure down = measureAfterSteps(m, -2);
  EXPECT_NEAR(down.I, -68 - 2 * 1.50515, 1e-5);
  EXPECT_NEAR(down.TP, -9 - 2 * 1.50515, 1e-5);
  EXPECT_EQ(down.LRA, 3);
  EXPECT_TRUE(down.Silent);
  EXPECT_FALSE(measureAfterSteps(down, 2).Silent);
}

}  // namespace
