#pragma once
// Real media files for the tests, made with the real FFmpeg.
#include <string>
#include <vector>

namespace testsupport {

struct Tone {
  double dBFS = -23;  // peak level of the sine in both channels
  int rate = 44100;
  int channels = 2;
  double seconds = 6;
  bool video = false;  // an MP4 with a video stream
  bool cover = false;  // an MP3 with a cover picture and a title tag
};

// The path of a song deep in a music library below root, longer than Windows's
// old 260-character limit; its folder is made (the song is not).
std::string longSongPath(const std::string& root);

// A 997 Hz sine written to path (.mp3 or .mp4); false when FFmpeg failed.
bool makeTone(const std::string& path, const Tone& t);

// An MP3 made of one MP3 per tone joined end to end (as a stitched podcast
// is): its audio changes format where the tones do.
bool makeJoinedMp3(const std::string& path, const std::vector<Tone>& pieces);

// The audio of src decoded into one WAV in the format of its first audio
// (FFmpeg converts every later piece to it, as the leveling encoder does).
bool decodeToWav(const std::string& src, const std::string& wav);

// A damaged MP3: an MP3 of tone followed by bytes of a Mersenne Twister
// (std::mt19937, the same on every system) started from seed. Junk whose
// first bytes FFmpeg takes for a frame of another format (mono, say), with
// a loud burst in it, for some seeds.
bool makeJunkTailedMp3(const std::string& path, const Tone& tone, unsigned seed,
                       size_t junkBytes = 262144);

// Digital silence.
bool makeSilence(const std::string& path, double seconds = 4);

// An MP4 with a video stream and no audio.
bool makeVideoOnly(const std::string& path);

}  // namespace testsupport
