#pragma once
// Where a run's leveled files go: a "Nivelados" folder beside each original,
// one folder the user chose, or in place of the originals. One value, with
// the rules and the texts that follow from it.
#include <string>
#include <string_view>

namespace sonarelo {

// The folder beside each original that holds its leveled copy.
inline constexpr std::string_view kOutputFolderName = "Nivelados";

class Destination {
 public:
  enum class Mode {
    BesideOriginal,  // kOutputFolderName beside each original
    ChosenFolder,    // one folder for every file
    InPlace,         // the leveled file takes the original's place
  };

  // A "Nivelados" folder beside each original (what a run does unless told).
  Destination() = default;
  [[nodiscard]] static Destination intoFolder(std::string folder) {
    return {Mode::ChosenFolder, std::move(folder)};
  }
  [[nodiscard]] static Destination inPlace() { return {Mode::InPlace, {}}; }

  [[nodiscard]] Mode mode() const { return mode_; }
  [[nodiscard]] bool replaces() const { return mode_ == Mode::InPlace; }
  // The chosen folder; empty in the other modes.
  [[nodiscard]] const std::string& folder() const { return folder_; }

  // The folder that receives src's leveled file (src's own folder in place).
  [[nodiscard]] std::string folderFor(const std::string& src) const;
  // The path of src's leveled file (src itself in place).
  [[nodiscard]] std::string outputFor(const std::string& src) const;
  // The same for any two names of one output (links, letter case, short
  // names), so that a run can tell which of its files write one output.
  [[nodiscard]] std::string outputKey(const std::string& src) const;

  // The window's line under the options: where the files will go.
  [[nodiscard]] std::string label() const;
  // The end of a leveled file's status: "  >  " and the name of the folder
  // that holds writtenPath, or ", reemplazado".
  [[nodiscard]] std::string rowSuffix(const std::string& writtenPath) const;
  // The summary's paragraph on where the copies are ("\n\n" and the text),
  // empty in place or when nothing was leveled. The chosen folder is shown as
  // folderShown (the command line spells out its control characters).
  [[nodiscard]] std::string summaryParagraph(int leveled, const std::string& folderShown) const;

  friend bool operator==(const Destination&, const Destination&) = default;

 private:
  Destination(Mode mode, std::string folder) : mode_(mode), folder_(std::move(folder)) {}

  Mode mode_ = Mode::BesideOriginal;
  std::string folder_;
};

}  // namespace sonarelo
