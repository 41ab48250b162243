#include "engine/aac/huffman.h"

#include <array>
#include <cstddef>

namespace sonarelo::aac {

namespace {

#include "engine/aac/codebooks.inc"

constexpr std::uint32_t kLink = 1u << 31;
constexpr std::uint32_t kFieldMask = 0x1F;

constexpr std::array<std::span<const std::uint32_t>, 12> kBooks = {
    kScalefactorBook, kSpectralBook1, kSpectralBook2,  kSpectralBook3,
    kSpectralBook4,   kSpectralBook5, kSpectralBook6,  kSpectralBook7,
    kSpectralBook8,   kSpectralBook9, kSpectralBook10, kSpectralBook11};

// How a spectral book's index splits into values: quadruples or pairs, signed
// (the values themselves) or unsigned (a sign bit for each value not 0), and
// the base of each value.
struct Shape {
  int dimension;
  bool unsignedValues;
  int base;
};
constexpr std::array<Shape, 12> kShapes = {{{0, false, 0},
                                            {4, false, 3},
                                            {4, false, 3},
                                            {4, true, 3},
                                            {4, true, 3},
                                            {2, false, 9},
                                            {2, false, 9},
                                            {2, true, 8},
                                            {2, true, 8},
                                            {2, true, 13},
                                            {2, true, 13},
                                            {2, true, 17}}};
constexpr int kEscapeBook = 11, kEscapeValue = 16;
// An escape's prefix of ones: at most 8 (escape words of up to 12 bits, values up to 8191).
constexpr int kMostEscapeOnes = 8;

}  // namespace

int decodeIndex(BitReader& in, int book) {
  const std::span<const std::uint32_t> table = kBooks[static_cast<std::size_t>(book)];
  const std::uint32_t start = in.position();
  std::uint32_t base = 0;
  int bits = kRootBits;
  for (;;) {
    const std::uint32_t e = table[base + in.peek(bits)];
    if (!(e & kLink)) {
      in.skip(start + ((e >> 16) & kFieldMask) - in.position());
      return static_cast<int>(e & 0xFFFF);
    }
    in.skip(static_cast<std::uint32_t>(bits));
    base = e & 0xFFFF;
    bits = static_cast<int>((e >> 16) & kFieldMask);
  }
}

int decodeScalefactor(BitReader& in) {
  return decodeIndex(in, 0);
}

bool skipSpectrum(BitReader& in, int book, int count) {
  const Shape& shape = kShapes[static_cast<std::size_t>(book)];
  for (int done = 0; done < count && !in.overrun(); done += shape.dimension) {
    int index = decodeIndex(in, book);
    if (!shape.unsignedValues) continue;
    std::array<int, 4> values{};
    for (int d = shape.dimension - 1; d >= 0; --d) {
      values[static_cast<std::size_t>(d)] = index % shape.base;
      index /= shape.base;
    }
    for (int d = 0; d < shape.dimension; ++d) {
      if (values[static_cast<std::size_t>(d)] != 0) in.skip(1);
    }
    if (book != kEscapeBook) continue;
    for (int d = 0; d < shape.dimension; ++d) {
      if (values[static_cast<std::size_t>(d)] != kEscapeValue) continue;
      int ones = 0;
      while (in.read(1) != 0 && !in.overrun()) {
        if (++ones > kMostEscapeOnes) return false;
      }
      in.skip(static_cast<std::uint32_t>(ones + 4));
    }
  }
  return true;
}

}  // namespace sonarelo::aac
