// The gain editor over files: the source copied into the program's own file
// through a filter that finds the tags at the source's end first, then edits
// the audio before them as it streams past.
#include "engine/mp3/gain_editor.h"
#include "engine/mp3/tags.h"

namespace sonarelo::mp3 {

namespace {

class GainFilter : public fsys::CopyFilter {
 public:
  explicit GainFilter(int steps) : steps_(steps), editor_(steps) {}

  bool start(std::uint64_t size, const fsys::ReadAt& read) override {
    const auto end = audioEnd(size, read);
    if (!end) return false;
    audioEnd_ = *end;
    editor_ = GainEditor(steps_, audioEnd_);
    return true;
  }

  bool piece(std::string_view in, std::string& out) override {
    const std::uint64_t audio = audioEnd_ > seen_ ? audioEnd_ - seen_ : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(audio, in.size()));
    seen_ += in.size();
    if (n > 0) editor_.feed(in.substr(0, n), out);
    if (n < in.size()) {
      if (!finished_) editor_.finish(out);
      finished_ = true;
      out.append(in.substr(n));  // the tags at the end, as they are
    }
    // A Layer I or II frame: the copy is abandoned.
    return !editor_.otherLayer();
  }

  bool finish(std::string& out) override {
    if (!finished_) editor_.finish(out);
    finished_ = true;
    return !editor_.otherLayer();
  }

  const GainEditor& editor() const { return editor_; }

 private:
  int steps_;
  GainEditor editor_;
  std::uint64_t audioEnd_ = 0;
  std::uint64_t seen_ = 0;
  bool finished_ = false;
};

}  // namespace

Result<GainEditReport> writeWithGain(const std::string& source, fsys::OwnFile& file, int steps,
                                     const fsys::StopAsked& stop) {
  GainFilter filter(steps);
  const fsys::CopyOutcome copied = fsys::copyInto(source, file, filter, stop);
  if (std::optional<Error> e = fsys::copyError(copied)) return std::unexpected(std::move(*e));
  // The filter refuses a copy only for a frame of another layer.
  if (copied == fsys::CopyOutcome::Refused || filter.editor().otherLayer()) {
    return fail(
        "el archivo contiene audio MPEG de capa I o II: su volumen no se puede cambiar "
        "sin recodificarlo",
        ErrorKind::FormRefused);
  }
  const GainEditor& editor = filter.editor();
  if (editor.report().frames == 0) {
    return fail("el archivo no contiene audio MP3 (MPEG capa III)", ErrorKind::FormRefused);
  }
  // What the steps cannot level whole is re-encoded instead of reported as leveled.
  if (editor.report().clamped > 0) {
    return fail("el volumen de algunos tramos no puede subir o bajar tanto sin recodificarlo",
                ErrorKind::FormRefused);
  }
  if (editor.untrustedTag()) {
    return fail(
        "una etiqueta entre los tramos de audio no acaba donde dice: el audio que cubre "
        "no se puede ajustar sin recodificarlo",
        ErrorKind::FormRefused);
  }
  return editor.report();
}

}  // namespace sonarelo::mp3
