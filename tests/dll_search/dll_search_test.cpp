// No DLL comes from the program's own folder: a DLL of the tests' own, copied
// beside a program under a system DLL's name (or a name System32 lacks), is
// not what loading that name gives once the start-up has restricted the search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ffmpeg/child_process.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "support/temp_dir.h"

namespace {

using sonarelo::test::TempDir;

// The helper's lines, "name where" each (its text-mode "\r\n" read as "\n").
std::string runHelper(const std::string& program, const std::vector<std::string>& args) {
  auto started = sonarelo::ChildProcess::Start(program, args);
  if (!started) return "cannot start: " + started.error().message;
  sonarelo::ChildProcess& child = **started;
  std::string out;
  char chunk[4096];
  while (const size_t n = child.Read(sonarelo::ChildProcess::Stream::Out, chunk, sizeof chunk)) {
    for (size_t i = 0; i < n; ++i) {
      if (chunk[i] != '\r') out.push_back(chunk[i]);
    }
  }
  child.Wait();
  return out;
}

TEST(DllSearch, ADllBesideTheProgramIsNeverLoadedAfterStartUp) {
  const std::string bin = sonarelo::winpath::dir(sonarelo::fsys::executablePath());
  const std::string probe =
      sonarelo::fsys::readFile(sonarelo::winpath::join(bin, "sonarelo_probe.dll")).bytes;
  const std::string helper =
      sonarelo::fsys::readFile(sonarelo::winpath::join(bin, "dll_search_helper.exe")).bytes;
  ASSERT_FALSE(probe.empty());
  ASSERT_FALSE(helper.empty());
  // The folder a user unpacked the program into, shared with other downloads.
  TempDir tmp;
  const std::string program = tmp.file("dll_search_helper.exe", helper);
  const std::vector<std::string> planted = {"uxtheme.dll", "windowscodecs.dll", "bcrypt.dll",
                                            "sonarelo_solo_aqui.dll"};
  for (const std::string& name : planted) tmp.file(name, probe);

  std::vector<std::string> args = {"restringida"};
  args.insert(args.end(), planted.begin(), planted.end());
  EXPECT_EQ(runHelper(program, args),
            "uxtheme.dll sistema\n"
            "windowscodecs.dll sistema\n"
            "bcrypt.dll sistema\n"
            "sonarelo_solo_aqui.dll ninguna\n");
  // Without the restriction the planted DLLs are found: what the start-up prevents.
  EXPECT_EQ(runHelper(program, {"abierta", "sonarelo_solo_aqui.dll", "uxtheme.dll"}),
            "sonarelo_solo_aqui.dll junto\n"
            "uxtheme.dll junto\n");
}

}  // namespace
