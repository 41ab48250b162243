// The AAC gain over files: the MP4's boxes read first, through the copy's
// reader, to place every audio sample; then the copy streams past, each
// sample parsed and its gains raised as it goes by.
#include "engine/aac/gain_file.h"

#include <optional>
#include <span>

#include "engine/aac/raw_block.h"
#include "engine/mp4/audio_samples.h"

namespace sonarelo::aac {

namespace {

class GainFilter : public fsys::CopyFilter {
 public:
  explicit GainFilter(int steps) : steps_(steps) {}

  bool start(std::uint64_t size, const fsys::ReadAt& read) override {
    mp4::SamplesRead found = mp4::findAudioSamples(size, read);
    readFailed_ = found.readFailed;
    audio_ = std::move(found.audio);
    if (!audio_.refusal.empty()) refusal_ = audio_.refusal;
    return refusal_.empty();
  }

  bool piece(std::string_view in, std::string& out) override {
    std::uint64_t at = seen_;
    seen_ += in.size();
    while (!in.empty()) {
      if (next_ == audio_.samples.size()) {
        out.append(in);
        break;
      }
      const mp4::AudioSample& s = audio_.samples[next_];
      if (unit_.empty() && at < s.offset) {
        // Bytes before the next sample: as they are.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.offset - at, in.size()));
        out.append(in.substr(0, n));
        in.remove_prefix(n);
        at += n;
        continue;
      }
      const std::size_t n = std::min<std::size_t>(s.size - unit_.size(), in.size());
      unit_.append(in.substr(0, n));
      in.remove_prefix(n);
      at += n;
      if (unit_.size() < s.size) break;
      if (!edit(s)) return false;
      out.append(unit_);
      unit_.clear();
      ++next_;
    }
    return true;
  }

  bool finish(std::string&) override {
    if (next_ != audio_.samples.size() && refusal_.empty()) {
      refusal_ = "el archivo termina antes que su audio";
    }
    return refusal_.empty();
  }

  const GainEditReport& report() const { return report_; }
  const std::string& refusal() const { return refusal_; }
  bool readFailed() const { return readFailed_; }

 private:
  bool edit(const mp4::AudioSample& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(unit_.data());
    const BlockRead block = readRawBlock({bytes, unit_.size()}, audio_.configs[s.track]);
    if (!block.refusal.empty()) {
      refusal_ = block.refusal;
      return false;
    }
    if (!canRaise(block, steps_)) {
      refusal_ = "el volumen del audio AAC se saldría de su rango";
      return false;
    }
    for (const GainField& f : block.gains) {
      const int g = f.gain + steps_;
      if (g < 0 || g > 255) ++report_.clamped;
    }
    raise({bytes, unit_.size()}, block, steps_);
    ++report_.units;
    return true;
  }

  int steps_;
  mp4::AudioSamples audio_;
  std::size_t next_ = 0;  // the next sample to meet
  std::uint64_t seen_ = 0;
  std::string unit_;  // the sample being gathered
  GainEditReport report_;
  std::string refusal_;
  bool readFailed_ = false;
};

// The gain's output through a second filter, in the same one copy.
class ThenFilter : public fsys::CopyFilter {
 public:
  ThenFilter(GainFilter& gain, fsys::CopyFilter& then) : gain_(gain), then_(then) {}

  bool start(std::uint64_t size, const fsys::ReadAt& read) override {
    if (!gain_.start(size, read)) return false;
    thenFailed_ = !then_.start(size, read);
    return !thenFailed_;
  }
  bool piece(std::string_view in, std::string& out) override {
    between_.clear();
    if (!gain_.piece(in, between_)) return false;
    thenFailed_ = !then_.piece(between_, out);
    return !thenFailed_;
  }
  bool finish(std::string& out) override {
    between_.clear();
    if (!gain_.finish(between_)) return false;
    thenFailed_ = !then_.piece(between_, out) || !then_.finish(out);
    return !thenFailed_;
  }
  bool thenFailed() const { return thenFailed_; }

 private:
  GainFilter& gain_;
  fsys::CopyFilter& then_;
  std::string between_;
  bool thenFailed_ = false;
};

}  // namespace

Result<GainEditReport> writeWithGain(const std::string& source, fsys::OwnFile& file, int steps,
                                     const fsys::StopAsked& stop, fsys::CopyFilter* then) {
  GainFilter filter(steps);
  std::optional<ThenFilter> chain;
  if (then) chain.emplace(filter, *then);
  fsys::CopyFilter& copy = chain ? static_cast<fsys::CopyFilter&>(*chain) : filter;
  if (std::optional<Error> e = fsys::copyError(fsys::copyInto(source, file, copy, stop))) {
    return std::unexpected(std::move(*e));
  }
  if (filter.readFailed()) return fail("no se pudo leer el archivo");
  if (!filter.refusal().empty()) {
    return fail("su audio no se puede cambiar sin recodificarlo: " + filter.refusal(),
                ErrorKind::FormRefused);
  }
  if (chain && chain->thenFailed()) {
    return fail("sus etiquetas no se pueden ajustar sin recodificarlo", ErrorKind::FormRefused);
  }
  return filter.report();
}

EditedBytes editInMemory(std::string_view file, int steps) {
  EditedBytes r;
  GainFilter filter(steps);
  const fsys::ReadAt read = [&](std::uint64_t offset, std::size_t n, std::string& out) {
    if (offset > file.size() || n > file.size() - offset) return false;
    out.assign(file.substr(static_cast<std::size_t>(offset), n));
    return true;
  };
  if (filter.start(file.size(), read) && filter.piece(file, r.bytes) && filter.finish(r.bytes)) {
    r.report = filter.report();
  } else {
    r.refusal = filter.refusal().empty() ? "no se pudo leer" : filter.refusal();
    r.bytes.clear();
  }
  return r;
}

}  // namespace sonarelo::aac
