#include "engine/aac/bands.h"

#include <array>
#include <iterator>

namespace sonarelo::aac {

namespace {

constexpr std::uint16_t kLong96[] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
    56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
    240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024,
};
constexpr std::uint16_t kLong64[] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
    72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
    424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024,
};
constexpr std::uint16_t kLong48[] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,   88,
    96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416,  448,
    480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024,
};
constexpr std::uint16_t kLong32[] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,   88,  96,
    108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,  480, 512,
    544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024,
};
constexpr std::uint16_t kLong24[] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
    84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
    308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024,
};
constexpr std::uint16_t kLong16[] = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112,  124,
    136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344,  368,
    396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024,
};
constexpr std::uint16_t kLong8[] = {
    0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144,  156,
    172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396,  420,
    448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024,
};
constexpr std::uint16_t kShort96[] = {
    0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128,
};
constexpr std::uint16_t kShort48[] = {
    0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128,
};
constexpr std::uint16_t kShort24[] = {
    0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128,
};
constexpr std::uint16_t kShort16[] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128,
};
constexpr std::uint16_t kShort8[] = {
    0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128,
};

template <std::size_t L, std::size_t S>
constexpr Bands make(const std::uint16_t (&l)[L], const std::uint16_t (&s)[S]) {
  return {l, static_cast<int>(L) - 1, s, static_cast<int>(S) - 1};
}

// By samplingFrequencyIndex: 96, 88.2, 64, 48, 44.1, 32, 24, 22.05, 16, 12,
// 11.025, 8 and 7.35 kHz.
constexpr std::array<Bands, 13> kByRate = {
    make(kLong96, kShort96), make(kLong96, kShort96), make(kLong64, kShort96),
    make(kLong48, kShort48), make(kLong48, kShort48), make(kLong32, kShort48),
    make(kLong24, kShort24), make(kLong24, kShort24), make(kLong16, kShort16),
    make(kLong16, kShort16), make(kLong16, kShort16), make(kLong8, kShort8),
    make(kLong8, kShort8)};

static_assert(std::size(kLong96) == 42 && std::size(kLong64) == 48 && std::size(kLong48) == 50 &&
              std::size(kLong32) == 52 && std::size(kLong24) == 48 && std::size(kLong16) == 44 &&
              std::size(kLong8) == 41);
static_assert(std::size(kShort96) == 13 && std::size(kShort48) == 15 && std::size(kShort24) == 16 &&
              std::size(kShort16) == 16 && std::size(kShort8) == 16);

}  // namespace

const Bands& bandsFor(int rate) {
  return kByRate[static_cast<std::size_t>(rate < 0 || rate > 12 ? 12 : rate)];
}

}  // namespace sonarelo::aac
