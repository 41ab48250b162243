// The base layer's trimming of blank space.
#include "base/trim.h"

#include <gtest/gtest.h>

#include <string_view>

namespace sonarelo {
namespace {

// Blanks inside the text must survive: the double space in "Nivelados  lista" stays, while a text
// of nothing but blanks becomes empty.
TEST(Trim, BlankSpaceGoesFromBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"100", "100"},
      {"  100\r\n", "100"},
      {"\tNivelados  lista \n", "Nivelados  lista"},
      {"a", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace sonarelo
