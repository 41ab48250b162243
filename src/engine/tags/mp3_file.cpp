// Where an MP3's loudness tags stand (the ID3v2 tag that opens it, the LAME
// header of its first frame, the tags at its end) and their rewriting in the
// program's own file.
#include <algorithm>

#include "engine/mp3/frame_header.h"
#include "engine/mp3/gain_editor.h"
#include "engine/mp3/tags.h"
#include "engine/run/work_in_progress.h"
#include "engine/tags/loudness_tags.h"

namespace sonarelo::tags {

namespace {

// How far past the opening tag the information frame is looked for (some
// writers leave zeros or junk after the tag).
constexpr std::size_t kFirstFrameSearch = 4096;
// The bytes of the first frame that hold every field of the LAME tag.
constexpr std::size_t kLameSpan = 6 + 32 + 8 + 4 + 4 + 100 + 4 + 36;

std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The splice for the part of the file at [at, at + n), rewritten by rewrite.
template <typename Rewrite>
std::optional<bool> planPart(std::uint64_t at, std::uint64_t n, const fsys::ReadAt& read,
                             Rewrite rewrite, std::vector<Splice>& out) {
  std::string bytes;
  if (!read(at, static_cast<std::size_t>(n), bytes)) return std::nullopt;
  if (std::optional<std::string> changed = rewrite(bytes)) {
    out.push_back({at, n, std::move(*changed)});
    return true;
  }
  return false;
}

// The copy of a file with splices applied (in order, none empty or
// overlapping), a piece at a time.
class SpliceFilter : public fsys::CopyFilter {
 public:
  explicit SpliceFilter(const std::vector<Splice>& splices) : splices_(splices) {}
  bool start(std::uint64_t, const fsys::ReadAt&) override { return true; }
  bool piece(std::string_view in, std::string& out) override {
    for (std::size_t i = 0; i < in.size();) {
      const std::uint64_t pos = pos_ + i;
      while (next_ < splices_.size() && splices_[next_].at + splices_[next_].length <= pos) ++next_;
      const Splice* s = next_ < splices_.size() ? &splices_[next_] : nullptr;
      if (s && s->at <= pos) {
        // Inside a splice: its bytes at its start, the old ones skipped.
        if (pos == s->at) out += s->bytes;
        i += static_cast<std::size_t>(
            std::min<std::uint64_t>(s->at + s->length - pos, in.size() - i));
        continue;
      }
      const std::uint64_t until = s ? s->at - pos : in.size() - i;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(until, in.size() - i));
      out.append(in.substr(i, n));
      i += n;
    }
    pos_ += in.size();
    return true;
  }
  bool finish(std::string&) override { return true; }

 private:
  const std::vector<Splice>& splices_;
  std::size_t next_ = 0;
  std::uint64_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<Splice>> planMp3(std::uint64_t size, const fsys::ReadAt& read,
                                           double dB) {
  std::vector<Splice> splices;
  std::string bytes;
  std::uint64_t audio = 0;  // where the audio begins
  if (size >= 10) {
    if (!read(0, 10, bytes)) return std::nullopt;
    if (const std::optional<std::uint64_t> length = mp3::id3v2Length(bytesOf(bytes));
        length && *length <= size) {
      const auto r = planPart(
          0, *length, read, [&](const std::string& t) { return rewriteId3v2(t, dB); }, splices);
      if (!r) return std::nullopt;
      audio = *length;
    }
  }
  const std::optional<std::vector<mp3::TailTag>> tail = mp3::tailTags(size, read);
  if (!tail) return std::nullopt;
  const std::uint64_t audioEnd = tail->empty() ? size : tail->back().offset;

  // The information frame: the first frame, within a few bytes of the tag.
  if (audio < audioEnd) {
    const std::uint64_t span =
        std::min<std::uint64_t>(audioEnd - audio, kFirstFrameSearch + kLameSpan);
    if (!read(audio, static_cast<std::size_t>(span), bytes)) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= bytes.size() && i < kFirstFrameSearch; ++i) {
      if (static_cast<std::uint8_t>(bytes[i]) != 0xFF) continue;
      const auto h = mp3::parseHeader(bytesOf(std::string_view(bytes).substr(i, 4)));
      if (!h || !mp3::isInfoFrame(std::string_view(bytes).substr(i), *h)) continue;
      const std::size_t n = std::min(bytes.size() - i, kLameSpan);
      if (auto frame = rewriteLameFrame(std::string_view(bytes).substr(i, n), dB)) {
        splices.push_back({audio + i, n, std::move(*frame)});
      }
      break;
    }
  }

  // The tags at the end, first one first.
  for (auto t = tail->rbegin(); t != tail->rend(); ++t) {
    if (t->offset < audio) continue;  // a tag that is all the file: read as the opening one
    std::optional<bool> r = false;
    if (t->kind == mp3::TailKind::Ape) {
      r = planPart(
          t->offset, t->length, read, [&](const std::string& b) { return rewriteApe(b, dB); },
          splices);
    } else if (t->kind == mp3::TailKind::Id3v2) {
      r = planPart(
          t->offset, t->length, read, [&](const std::string& b) { return rewriteId3v2(b, dB); },
          splices);
    }
    if (!r) return std::nullopt;
  }
  return splices;
}

std::string applySplices(std::string_view file, const std::vector<Splice>& splices) {
  std::string out;
  std::uint64_t at = 0;
  for (const Splice& s : splices) {
    out.append(file.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(s.at - at)));
    out += s.bytes;
    at = s.at + s.length;
  }
  out.append(file.substr(static_cast<std::size_t>(at)));
  return out;
}

Result<void> rewriteMp3LoudnessTags(fsys::OwnFile& file, const std::string& folder, double dB,
                                    const fsys::StopAsked& stop) {
  const std::string& path = file.path();
  const std::optional<std::uint64_t> size = fsys::fileSize(path);
  if (!size) return fail("no se pudo leer la copia nivelada");
  const std::optional<std::vector<Splice>> plan = planMp3(
      *size,
      [&](std::uint64_t at, std::size_t n, std::string& out) {
        return fsys::readAt(path, at, n, out);
      },
      dB);
  if (!plan) return fail("no se pudo leer la copia nivelada");
  if (std::all_of(plan->begin(), plan->end(),
                  [](const Splice& s) { return s.bytes.size() == s.length; })) {
    for (const Splice& s : *plan) {
      if (!fsys::writeAt(file, s.at, s.bytes)) return fail("no se pudo escribir la copia");
    }
    return {};
  }
  // A tag grows or shrinks: the file is written anew with its audio moved,
  // then copied back into the program's own file.
  fsys::OwnFile moved = fsys::createOwnFile(folder, ".sonarelo_tmp_", ".mp3", true);
  if (!moved) return fail("no se pudo escribir en la carpeta de salida");
  PartialFile partial(moved.path());
  SpliceFilter filter(*plan);
  fsys::CopyOutcome copied = fsys::copyInto(path, moved, filter, stop);
  if (copied == fsys::CopyOutcome::Copied) copied = fsys::copyInto(moved.path(), file, stop);
  if (moved.stillAtItsName()) fsys::removeFile(moved.path());
  partial.dismiss();
  if (const std::optional<Error> e = fsys::copyError(copied)) return std::unexpected(*e);
  return {};
}

}  // namespace sonarelo::tags
