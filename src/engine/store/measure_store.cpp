#include "engine/store/measure_store.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "engine/debug_log.h"
#include "engine/files/winpath.h"

namespace sonarelo {

namespace {

// What the store's file starts with: its name, then the format's number.
constexpr std::string_view kMagic = "SONARELO MEDIDAS";
constexpr std::uint32_t kFormatVersion = 2;
constexpr std::size_t kHeaderSize = 16 + 4 + 4 + 8;
// Raised whenever what a measure holds or how it is read from FFmpeg's log
// changes: measures of another reading are then measured again.
constexpr std::string_view kMeasureRevision = "medida 2";
// Beyond these, a record is not one the program wrote.
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxFormat = 32;
static_assert(BlockHistogram::kMaxBytes <= 0xffff, "a histogram's length takes two bytes");
// The bytes of a record beside its path, form and histogram.
constexpr std::size_t kRecordFixed = 11 * 8 + 1 + 2 + 1 + 8 + 2;

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool u64(std::uint64_t& v) {
    if (rest_.size() < 8) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(8);
    return true;
  }
  bool i64(std::int64_t& v) {
    std::uint64_t u = 0;
    if (!u64(u)) return false;
    v = std::bit_cast<std::int64_t>(u);
    return true;
  }
  bool f64(double& v) {
    std::uint64_t u = 0;
    if (!u64(u)) return false;
    v = std::bit_cast<double>(u);
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint64_t low = 0;
    if (rest_.size() < 4) return false;
    for (int i = 3; i >= 0; --i) low = (low << 8) | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(4);
    v = static_cast<std::uint32_t>(low);
    return true;
  }
  bool u16(std::size_t& v) {
    if (rest_.size() < 2) return false;
    v = static_cast<unsigned char>(rest_[0]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(rest_[1])) << 8);
    rest_.remove_prefix(2);
    return true;
  }
  bool u8(std::size_t& v) {
    if (rest_.empty()) return false;
    v = static_cast<unsigned char>(rest_[0]);
    rest_.remove_prefix(1);
    return true;
  }
  bool text(std::size_t n, std::string& out) {
    if (rest_.size() < n) return false;
    out.assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A level in dB as FFmpeg's meter gives one: a finite number in a sane
// range, or minus infinity where allowed.
bool saneLevel(double v, bool minusInfinity) {
  if (std::isinf(v)) return minusInfinity && v < 0;
  return std::isfinite(v) && v >= -1000 && v <= 1000;
}

bool saneFormat(std::string_view f) {
  return std::ranges::all_of(f, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '_';
  });
}

bool saneRecord(const StoredMeasure& e) {
  const Measure& m = e.measure;
  return !e.path.empty() && e.path.size() <= kMaxPath && e.path.find('\0') == std::string::npos &&
         saneLevel(m.I, true) && saneLevel(m.TP, true) && saneLevel(m.LRA, false) && m.LRA >= 0 &&
         std::isfinite(m.Duration) && m.Duration >= 0 && m.Duration <= 1e7 && m.SampleRate > 0 &&
         m.SampleRate <= 10'000'000 && m.Silent == (m.I < -69) && m.Thresh == 0 &&
         m.Format.size() <= kMaxFormat && saneFormat(m.Format) &&
         BlockHistogram::wellFormed(m.Blocks.offset(), m.Blocks.encoded()) && e.build != 0;
}

// The bytes e takes in the store's file.
std::uint64_t recordBytes(const StoredMeasure& e) {
  return kRecordFixed + e.path.size() + e.measure.Format.size() + e.measure.Blocks.bytes();
}

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string encodeStore(const std::vector<StoredMeasure>& entries) {
  std::string body;
  body.reserve(entries.size() * 128);
  for (const StoredMeasure& e : entries) {
    putU64(body, e.build);
    putU64(body, e.state.id.volume);
    putU64(body, e.state.id.index);
    putU64(body, e.state.size);
    putU64(body, std::bit_cast<std::uint64_t>(e.state.modified));
    putU64(body, std::bit_cast<std::uint64_t>(e.stamp));
    putU64(body, std::bit_cast<std::uint64_t>(e.measure.I));
    putU64(body, std::bit_cast<std::uint64_t>(e.measure.TP));
    putU64(body, std::bit_cast<std::uint64_t>(e.measure.LRA));
    putU64(body, std::bit_cast<std::uint64_t>(e.measure.Duration));
    putU64(body, std::bit_cast<std::uint64_t>(e.measure.SampleRate));
    body.push_back(e.measure.Silent ? 1 : 0);
    body.push_back(static_cast<char>(e.path.size() & 0xff));
    body.push_back(static_cast<char>((e.path.size() >> 8) & 0xff));
    body += e.path;
    body.push_back(static_cast<char>(e.measure.Format.size()));
    body += e.measure.Format;
    const BlockHistogram& h = e.measure.Blocks;
    putU64(body, std::bit_cast<std::uint64_t>(h.offset()));
    body.push_back(static_cast<char>(h.bytes() & 0xff));
    body.push_back(static_cast<char>((h.bytes() >> 8) & 0xff));
    body += h.encoded();
  }
  std::string out(kMagic);
  putU32(out, kFormatVersion);
  putU32(out, static_cast<std::uint32_t>(entries.size()));
  putU64(out, fnv1a(body));
  out += body;
  return out;
}

std::optional<std::vector<StoredMeasure>> decodeStore(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || !bytes.starts_with(kMagic)) return std::nullopt;
  Reader header(bytes.substr(kMagic.size(), kHeaderSize - kMagic.size()));
  std::uint32_t version = 0, count = 0;
  std::uint64_t checksum = 0;
  if (!header.u32(version) || !header.u32(count) || !header.u64(checksum)) return std::nullopt;
  const std::string_view body = bytes.substr(kHeaderSize);
  if (version != kFormatVersion || fnv1a(body) != checksum) return std::nullopt;
  // Every record takes more than 100 bytes: a count the body cannot hold is
  // refused before anything is reserved for it.
  if (count > body.size() / 100) return std::nullopt;

  std::vector<StoredMeasure> entries;
  entries.reserve(count);
  std::unordered_map<std::string_view, bool> seen;
  Reader r(body);
  for (std::uint32_t k = 0; k < count; ++k) {
    StoredMeasure e;
    std::uint64_t size = 0, rate = 0;
    std::size_t silent = 0, pathLen = 0, formatLen = 0, blocksLen = 0;
    double offset = 0;
    std::string blocks;
    if (!r.u64(e.build) || !r.u64(e.state.id.volume) || !r.u64(e.state.id.index) || !r.u64(size) ||
        !r.i64(e.state.modified) || !r.i64(e.stamp) || !r.f64(e.measure.I) ||
        !r.f64(e.measure.TP) || !r.f64(e.measure.LRA) || !r.f64(e.measure.Duration) ||
        !r.u64(rate) || !r.u8(silent) || silent > 1 || !r.u16(pathLen) ||
        !r.text(pathLen, e.path) || !r.u8(formatLen) || !r.text(formatLen, e.measure.Format) ||
        !r.f64(offset) || !r.u16(blocksLen) || !r.text(blocksLen, blocks)) {
      return std::nullopt;
    }
    std::optional<BlockHistogram> h = BlockHistogram::decode(offset, blocks);
    if (!h) return std::nullopt;
    e.measure.Blocks = std::move(*h);
    e.state.size = size;
    e.measure.SampleRate = std::bit_cast<std::int64_t>(rate);
    e.measure.Silent = silent == 1;
    if (!saneRecord(e)) return std::nullopt;
    entries.push_back(std::move(e));
  }
  if (!r.done()) return std::nullopt;
  // One record a path.
  for (const StoredMeasure& e : entries) {
    if (!seen.emplace(e.path, true).second) return std::nullopt;
  }
  return entries;
}

MeasureStore::MeasureStore(std::string file, std::size_t limit, std::uint64_t maxBytes)
    : file_(std::move(file)), limit_(limit), maxBytes_(maxBytes) {}

void MeasureStore::loadOnce() {
  if (loaded_) return;
  loaded_ = true;
  const std::optional<std::uint64_t> size = fsys::fileSize(file_);
  if (!size || *size > maxBytes_) return;
  const fsys::Contents c = fsys::readSmallFile(file_, static_cast<std::size_t>(*size));
  if (!c.ok) return;
  if (auto entries = decodeStore(c.bytes)) {
    dbg("measure store: %d read", entries->size());
    merge(std::move(*entries));
  } else {
    dbg("measure store: %s is not a valid store, ignored", file_);
  }
}

void MeasureStore::merge(std::vector<StoredMeasure> entries) {
  for (StoredMeasure& e : entries) {
    auto [it, added] = entries_.try_emplace(std::move(e.path));
    if (added || it->second.stamp < e.stamp) {
      it->second = Entry{e.state, e.build, e.stamp, std::move(e.measure)};
    }
  }
}

MeasureRef MeasureStore::find(const std::string& path, const fsys::FileState& state,
                              std::uint64_t build) {
  std::lock_guard lock(mu_);
  loadOnce();
  const auto it = entries_.find(path);
  if (it == entries_.end() || it->second.state != state || it->second.build != build) {
    return nullptr;
  }
  // In use again: the last to go when the store is full.
  const std::int64_t t = now();
  if (it->second.stamp != t) {
    it->second.stamp = t;
    dirty_ = true;
  }
  return std::make_shared<const Measure>(it->second.measure);
}

void MeasureStore::put(const std::string& path, const fsys::FileState& state, std::uint64_t build,
                       const Measure& m) {
  // What the reader would refuse (a path beyond its bound, say) is never
  // written: it would make the whole store unreadable.
  if (!saneRecord({path, state, build, 0, m})) return;
  std::lock_guard lock(mu_);
  loadOnce();
  Entry& e = entries_[path];
  // A later stamp than any the entry had: it wins a merge with what another
  // program saved in the same second.
  e = Entry{state, build, std::max(now(), e.stamp + 1), m};
  dirty_ = true;
}

void MeasureStore::trim() {
  if (entries_.size() <= limit_) return;
  std::vector<std::pair<std::int64_t, const std::string*>> order;
  order.reserve(entries_.size());
  for (const auto& [path, e] : entries_) order.emplace_back(e.stamp, &path);
  const std::size_t drop = entries_.size() - limit_;
  std::ranges::nth_element(order, order.begin() + static_cast<std::ptrdiff_t>(drop),
                           [](const auto& a, const auto& b) {
                             return a.first != b.first ? a.first < b.first : *a.second < *b.second;
                           });
  std::vector<std::string> gone;
  gone.reserve(drop);
  for (std::size_t k = 0; k < drop; ++k) gone.push_back(*order[k].second);
  for (const std::string& path : gone) entries_.erase(path);
}

bool MeasureStore::save() {
  std::lock_guard lock(mu_);
  if (!dirty_) return true;
  loadOnce();
  // What another program saved meanwhile joins in.
  if (const std::optional<std::uint64_t> size = fsys::fileSize(file_); size && *size <= maxBytes_) {
    const fsys::Contents c = fsys::readSmallFile(file_, static_cast<std::size_t>(*size));
    if (c.ok) {
      if (auto entries = decodeStore(c.bytes)) merge(std::move(*entries));
    }
  }
  trim();
  std::vector<StoredMeasure> all;
  all.reserve(entries_.size());
  for (const auto& [path, e] : entries_)
    all.push_back({path, e.state, e.build, e.stamp, e.measure});
  std::string bytes = encodeStore(all);
  if (bytes.size() > maxBytes_) {
    // Long paths, or many histograms: the newest that fit.
    std::ranges::sort(
        all, [](const StoredMeasure& a, const StoredMeasure& b) { return a.stamp > b.stamp; });
    std::uint64_t total = kHeaderSize;
    std::size_t keep = 0;
    while (keep < all.size() && total + recordBytes(all[keep]) <= maxBytes_) {
      total += recordBytes(all[keep]);
      ++keep;
    }
    for (std::size_t k = keep; k < all.size(); ++k) entries_.erase(all[k].path);
    all.resize(keep);
    bytes = encodeStore(all);
  }

  const std::string folder = winpath::dir(file_);
  if (!fsys::createDirs(folder)) return false;
  fsys::OwnFile tmp = fsys::createOwnFile(folder, ".medidas_", ".tmp", true);
  if (!tmp) return false;
  bool placed = fsys::writeFile(tmp.path(), bytes);
  // Another program reading the store at that instant may hold the name on
  // Windows: it lets go within moments.
  for (int attempt = 0; placed; ++attempt) {
    const fsys::ReplaceOutcome outcome = fsys::placeFile(file_, tmp);
    if (outcome == fsys::ReplaceOutcome::Replaced) break;
    if (outcome == fsys::ReplaceOutcome::Failed || attempt == 4) placed = false;
    if (placed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!placed) {
    if (tmp.stillAtItsName()) fsys::removeFile(tmp.path());
    return false;
  }
  dirty_ = false;
  dbg("measure store: %d saved", all.size());
  return true;
}

std::size_t MeasureStore::size() {
  std::lock_guard lock(mu_);
  loadOnce();
  return entries_.size();
}

std::uint64_t ffmpegBuildKey(const std::string& program) {
  static std::mutex mu;
  static std::map<std::string, std::uint64_t> known;
  std::lock_guard lock(mu);
  if (const auto it = known.find(program); it != known.end()) return it->second;
  std::uint64_t key = 0;
  if (const std::optional<fsys::FileState> s = fsys::fileState(program)) {
    std::string what(kMeasureRevision);
    for (const std::string& a : measureArgs("")) what += "\x1f" + a;
    for (const std::uint64_t v :
         {s->id.volume, s->id.index, s->size, std::bit_cast<std::uint64_t>(s->modified)}) {
      putU64(what, v);
    }
    key = fnv1a(what);
    if (key == 0) key = 1;
  }
  known.emplace(program, key);
  return key;
}

std::string measureStoreFile() {
  constexpr std::string_view kName = "medidas.bin";
  if (const std::string dir = fsys::getEnv("SONARELO_CACHE_DIR"); !dir.empty()) {
    return winpath::join(dir, kName);
  }
#ifdef _WIN32
  const std::string local = fsys::getEnv("LOCALAPPDATA");
  if (local.empty()) return {};
  return winpath::join(winpath::join(local, "Sonarelo"), kName);
#else
  std::string cache = fsys::getEnv("XDG_CACHE_HOME");
  if (cache.empty() || cache.front() != '/') {
    const std::string home = fsys::getEnv("HOME");
    if (home.empty()) return {};
    cache = home + "/.cache";
  }
  return cache + "/sonarelo/" + std::string(kName);
#endif
}

namespace {

std::mutex activeMu;
std::shared_ptr<MeasureStore> active;

}  // namespace

void useMeasureStore(std::shared_ptr<MeasureStore> store) {
  std::lock_guard lock(activeMu);
  active = std::move(store);
}

std::shared_ptr<MeasureStore> activeMeasureStore() {
  std::lock_guard lock(activeMu);
  return active;
}

void useUserMeasureStore() {
  const std::string file = measureStoreFile();
  useMeasureStore(file.empty() ? nullptr : std::make_shared<MeasureStore>(file));
}

void saveMeasureStore() {
  if (const std::shared_ptr<MeasureStore> store = activeMeasureStore()) store->save();
}

MeasureResult measureRemembered(const std::string& ffmpeg, const std::string& path) {
  const std::shared_ptr<MeasureStore> store = activeMeasureStore();
  if (!store) return measureFile(ffmpeg, path);
  const std::uint64_t build = ffmpegBuildKey(ffmpeg);
  const std::optional<fsys::FileState> before = fsys::fileState(path);
  if (build == 0 || !before) return measureFile(ffmpeg, path);
  const std::string key = fsys::absolutePath(path);
  if (MeasureRef m = store->find(key, *before, build)) return m;
  MeasureResult a = measureFile(ffmpeg, path);
  // Changed while measured: the measure may be of neither version.
  if (a && fsys::fileState(path) == before) store->put(key, *before, build, **a);
  return a;
}

Measure measureAfterSteps(const Measure& before, int steps) {
  // Each step multiplies every sample by 2^(1/4): levels and peaks move alike.
  const double dB = steps * 20.0 * std::log10(std::pow(2.0, 0.25));
  Measure m = before;
  m.I += dB;
  m.TP += dB;
  m.Silent = m.I < -69;
  m.Blocks = before.Blocks.raised(dB);
  return m;
}

void rememberLeveledBySteps(const std::string& ffmpeg, const std::string& out,
                            const fsys::FileId& written, const Measure& before, int steps) {
  const std::shared_ptr<MeasureStore> store = activeMeasureStore();
  if (!store) return;
  const std::uint64_t build = ffmpegBuildKey(ffmpeg);
  const std::optional<fsys::FileState> state = fsys::fileState(out);
  if (build == 0 || !state || state->id != written) return;
  const Measure m = measureAfterSteps(before, steps);
  store->put(fsys::absolutePath(out), *state, build, m);
}

}  // namespace sonarelo
