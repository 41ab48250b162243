// The pictures built into the program: byte for byte the committed files, and
// whole PNG pictures of the shape the window draws them at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded/iconPNG.h"
#include "embedded/logoPNG.h"

namespace {

struct Picture {
  const char* name;
  std::span<const unsigned char> bytes;
  const char* file;  // in the resources folder
  std::uint32_t width, height;
  unsigned char color_type;  // 2: RGB, 6: RGBA
};

const Picture kPictures[] = {
    {"logoPNG: RGB, no alpha (drawn on white)", {logoPNG, logoPNG_size}, "logo.png", 251, 192, 2},
    {"iconPNG: RGBA", {iconPNG, iconPNG_size}, "icon-256.png", 256, 256, 6},
};

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian32(std::span<const unsigned char> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | std::uint32_t{b[at + 3]};
}

std::string_view chunk_type(std::span<const unsigned char> b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at + 4), 4};
}

TEST(EmbeddedPictures, AreTheCommittedFiles) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const std::vector<unsigned char> file =
        read_file(std::string(SONARELO_RESOURCES_DIR) + "/" + p.file);
    ASSERT_FALSE(file.empty()) << p.file;
    EXPECT_TRUE(std::ranges::equal(p.bytes, file));
  }
}

TEST(EmbeddedPictures, AreWholePngsOfTheirShape) {
  constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const std::span<const unsigned char> b = p.bytes;
    ASSERT_GT(b.size(), 8u + 25u + 12u);
    ASSERT_TRUE(std::ranges::equal(b.first(8), kSignature));
    ASSERT_EQ(chunk_type(b, 8), "IHDR");
    EXPECT_EQ(big_endian32(b, 16), p.width);
    EXPECT_EQ(big_endian32(b, 20), p.height);
    EXPECT_EQ(b[24], 8) << "bits a sample";
    EXPECT_EQ(b[25], p.color_type);
    // The chunks follow one another up to IEND, which ends the file exactly.
    std::size_t at = 8;
    std::string_view type;
    while (at + 12 <= b.size()) {
      type = chunk_type(b, at);
      at += 12 + std::size_t{big_endian32(b, at)};
      if (type == "IEND") break;
    }
    EXPECT_EQ(type, "IEND");
    EXPECT_EQ(at, b.size());
  }
}

}  // namespace
