#pragma once
// Running the built sonarelo-cli from a test, with its outputs captured.
#include <string>
#include <vector>

namespace clitest {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// sonarelo-cli, built beside the test program.
std::string cliProgram();

// Runs it with args (standard input the null device: no terminal).
Outcome runCli(const std::vector<std::string>& args);

// A small JSON reader for what the command line writes.
struct Json {
  enum class Kind { Null, Number, String, Array, Object } kind = Kind::Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  const Json& operator[](const std::string& key) const;
};
// Throws std::runtime_error on anything but one well-formed value.
Json parseJson(const std::string& text);

// Splits text into lines and each line at tabs.
std::vector<std::vector<std::string>> parseTsv(const std::string& text);

}  // namespace clitest
