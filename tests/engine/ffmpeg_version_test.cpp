// Reading FFmpeg's own version line.
#include "engine/ffmpeg/ffmpeg_version.h"

#include <gtest/gtest.h>

using namespace sonarelo;

TEST(FFmpegVersion, ReadsTheMajorNumberOfEveryKindOfBuild) {
  struct Case {
    const char* output;
    const char* text;
    int major;  // -1: a development build, which has none
  } cases[] = {
      {"ffmpeg version 7.1.1-1+b1 Copyright (c) 2000-2025 the FFmpeg developers\nbuilt with gcc",
       "7.1.1-1+b1", 7},
      {"ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024", "5.1.6-0+deb12u1", 5},
      {"ffmpeg version n6.1.2 Copyright", "n6.1.2", 6},
      {"ffmpeg version 10.0\r\n", "10.0", 10},
      {"ffmpeg version N-118000-gabcdef Copyright", "N-118000-gabcdef", -1},
  };
  for (const Case& c : cases) {
    // Each row is checked twice: the version text must stop at the first blank or line end, and
    // the major number comes from that text.
    const auto v = parseFFmpegVersion(c.output);
    ASSERT_TRUE(v) << c.output;
    EXPECT_EQ(v->text, c.text);
    // A missing major becomes -1 here: "n6.1.2" must skip its small n and give 6, while
    // "N-118000-gabcdef" must not yield 118000.
    EXPECT_EQ(v->major.value_or(-1), c.major) << c.output;
  }
  EXPECT_FALSE(parseFFmpegVersion("sox: SoX v14.4.2"));
  EXPECT_FALSE(parseFFmpegVersion(""));
}
