#include "engine/mp4/audio_samples.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "engine/mp4/boxes.h"

namespace sonarelo::mp4 {

namespace {

const Box* child(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& b : boxes) {
    if (b.type == type) return &b;
  }
  return nullptr;
}

// A descriptor's size: up to four bytes of seven bits.
std::optional<std::size_t> descriptorSize(std::string_view s, std::size_t& at, std::size_t end) {
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return std::nullopt;
    const auto b = static_cast<std::uint8_t>(s[at++]);
    size = (size << 7) | (b & 0x7F);
    if (!(b & 0x80)) return size <= end - at ? std::optional(size) : std::nullopt;
  }
  return std::nullopt;
}

// Descriptor tags and object types of the elementary stream descriptor.
constexpr std::uint8_t kEsTag = 3, kDecoderConfigTag = 4, kDecoderInfoTag = 5;
constexpr std::uint8_t kMpeg4Audio = 0x40, kMpeg2AacLc = 0x67;
// Fragment flags.
constexpr std::uint32_t kBaseOffset = 0x1, kSampleDescription = 0x2, kDefaultDuration = 0x8,
                        kDefaultSize = 0x10, kDefaultFlags = 0x20, kBaseIsMoof = 0x20000;
constexpr std::uint32_t kDataOffset = 0x1, kFirstFlags = 0x4, kSampleDuration = 0x100,
                        kSampleSize = 0x200, kSampleFlags = 0x400, kSampleCto = 0x800;

class Reader {
 public:
  Reader(SamplesRead& out, std::uint64_t fileSize) : out_(out), fileSize_(fileSize) {}

  // Adds a sample; false (and refused) once the samples claim more bytes
  // than the file holds, so that no count in a box can make the list grow
  // past the file's own size.
  bool add(std::uint64_t offset, std::uint32_t size, std::uint16_t track) {
    claimed_ += size == 0 ? 1 : size;
    if (claimed_ > fileSize_) {
      refuse("el archivo MP4 está dañado");
      return false;
    }
    out_.audio.samples.push_back({offset, size, track});
    return true;
  }

  void refuse(const char* why) {
    if (out_.audio.refusal.empty()) out_.audio.refusal = why;
  }
  bool refused() const { return !out_.audio.refusal.empty(); }

  // The decoder configuration of an 'mp4a' sample entry.
  std::optional<aac::StreamConfig> soundEntry(std::string_view s, const Box& entry) {
    constexpr std::size_t kFixed = 28;  // reserved, reference index, QuickTime's fields
    if (entry.end - entry.start < kFixed) return std::nullopt;
    const std::uint64_t version = be(s, entry.start + 8, 2);
    const std::size_t extra = version == 1 ? 16 : version == 2 ? 36 : 0;
    if (entry.end - entry.start < kFixed + extra) return std::nullopt;
    auto boxes = boxesIn(s, entry.start + kFixed + extra, entry.end);
    if (!boxes) return std::nullopt;
    const Box* esds = child(*boxes, "esds");
    std::optional<std::vector<Box>> wave;
    if (!esds) {
      if (const Box* w = child(*boxes, "wave")) {
        // QuickTime's wave box may end with a terminator of size 0 bytes 8.
        wave = boxesIn(s, w->start, w->end);
        if (wave) esds = child(*wave, "esds");
      }
    }
    if (!esds || esds->end - esds->start < 4) return std::nullopt;
    return elementaryStream(s, esds->start + 4, esds->end);
  }

  std::optional<aac::StreamConfig> elementaryStream(std::string_view s, std::size_t at,
                                                    std::size_t end) {
    if (at >= end || static_cast<std::uint8_t>(s[at++]) != kEsTag) return std::nullopt;
    auto size = descriptorSize(s, at, end);
    if (!size || *size < 3) return std::nullopt;
    end = at + *size;
    const auto flags = static_cast<std::uint8_t>(s[at + 2]);
    at += 3;
    if (flags & 0x80) at += 2;
    if (flags & 0x40) {
      if (at >= end) return std::nullopt;
      at += 1 + static_cast<std::uint8_t>(s[at]);
    }
    if (flags & 0x20) at += 2;
    if (at >= end || static_cast<std::uint8_t>(s[at++]) != kDecoderConfigTag) return std::nullopt;
    size = descriptorSize(s, at, end);
    if (!size || *size < 13) return std::nullopt;
    end = at + *size;
    const auto objectType = static_cast<std::uint8_t>(s[at]);
    if (objectType != kMpeg4Audio && objectType != kMpeg2AacLc) {
      refuse("el audio del archivo no es AAC");
      return std::nullopt;
    }
    at += 13;
    if (at >= end || static_cast<std::uint8_t>(s[at++]) != kDecoderInfoTag) return std::nullopt;
    size = descriptorSize(s, at, end);
    if (!size) return std::nullopt;
    const aac::ConfigRead c =
        aac::readAudioSpecificConfig({reinterpret_cast<const std::uint8_t*>(s.data()) + at, *size});
    if (!c.config) {
      refuse(c.refusal.c_str());
      return std::nullopt;
    }
    return c.config;
  }

  // One trak of the moov: an audio track's configuration and its samples.
  void track(std::string_view s, const Box& trak) {
    auto boxes = boxesIn(s, trak.start, trak.end);
    if (!boxes) return refuse("el archivo MP4 está dañado");
    const Box* tkhd = child(*boxes, "tkhd");
    const Box* mdia = child(*boxes, "mdia");
    if (!tkhd || !mdia) return refuse("el archivo MP4 está dañado");
    auto media = boxesIn(s, mdia->start, mdia->end);
    if (!media) return refuse("el archivo MP4 está dañado");
    const Box* hdlr = child(*media, "hdlr");
    if (!hdlr || hdlr->end - hdlr->start < 12) return refuse("el archivo MP4 está dañado");
    if (s.substr(hdlr->start + 8, 4) != "soun") return;  // video, subtitles, chapters: as they are
    const std::size_t idAt = tkhd->start + (be(s, tkhd->start, 1) == 1 ? 20 : 12);
    if (idAt + 4 > tkhd->end) return refuse("el archivo MP4 está dañado");
    const auto id = static_cast<std::uint32_t>(be(s, idAt, 4));

    const Box* minf = child(*media, "minf");
    auto info = minf ? boxesIn(s, minf->start, minf->end) : std::nullopt;
    const Box* stbl = info ? child(*info, "stbl") : nullptr;
    auto table = stbl ? boxesIn(s, stbl->start, stbl->end) : std::nullopt;
    const Box* stsd = table ? child(*table, "stsd") : nullptr;
    if (!stsd || stsd->end - stsd->start < 8) return refuse("el archivo MP4 está dañado");
    if (be(s, stsd->start + 4, 4) != 1) {
      return refuse("una pista de audio tiene varias descripciones");
    }
    auto entries = boxesIn(s, stsd->start + 8, stsd->end);
    if (!entries || entries->size() != 1) return refuse("el archivo MP4 está dañado");
    if ((*entries)[0].type != "mp4a") return refuse("el audio del archivo no es AAC");
    const std::optional<aac::StreamConfig> config = soundEntry(s, (*entries)[0]);
    if (!config) return refuse("la configuración del audio AAC está dañada");
    const auto index = static_cast<std::uint16_t>(out_.audio.configs.size());
    out_.audio.configs.push_back(*config);
    tracks_[id] = index;
    plainSamples(s, *table, index);
  }

  // The samples a track's own tables place (none in a fragmented file).
  void plainSamples(std::string_view s, const std::vector<Box>& table, std::uint16_t track) {
    std::vector<std::uint32_t> sizes;
    if (const Box* stsz = child(table, "stsz")) {
      if (stsz->end - stsz->start < 12) return refuse("el archivo MP4 está dañado");
      const auto fixed = static_cast<std::uint32_t>(be(s, stsz->start + 4, 4));
      const std::uint64_t count = be(s, stsz->start + 8, 4);
      if (fixed == 0 && (stsz->end - stsz->start - 12) / 4 < count) {
        return refuse("el archivo MP4 está dañado");
      }
      if (fixed != 0 && count > fileSize_ / fixed) return refuse("el archivo MP4 está dañado");
      sizes.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t i = 0; i < count; ++i) {
        sizes.push_back(fixed ? fixed
                              : static_cast<std::uint32_t>(be(s, stsz->start + 12 + 4 * i, 4)));
      }
    } else if (const Box* stz2 = child(table, "stz2")) {
      if (stz2->end - stz2->start < 12) return refuse("el archivo MP4 está dañado");
      const std::uint64_t field = be(s, stz2->start + 7, 1);
      const std::uint64_t count = be(s, stz2->start + 8, 4);
      if ((field != 4 && field != 8 && field != 16) ||
          (stz2->end - stz2->start - 12) * 8 / field < count) {
        return refuse("el archivo MP4 está dañado");
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t bit = static_cast<std::size_t>(i * field);
        const std::size_t at = stz2->start + 12 + bit / 8;
        std::uint64_t v = field == 16 ? be(s, at, 2) : be(s, at, 1);
        if (field == 4) v = bit % 8 == 0 ? v >> 4 : v & 0xF;
        sizes.push_back(static_cast<std::uint32_t>(v));
      }
    } else {
      return refuse("el archivo MP4 está dañado");
    }
    if (sizes.empty()) return;  // fragmented: the fragments place them

    const Box* stsc = child(table, "stsc");
    const Box* stco = child(table, "stco");
    const Box* co64 = child(table, "co64");
    if (!stsc || (!stco && !co64) || stsc->end - stsc->start < 8) {
      return refuse("el archivo MP4 está dañado");
    }
    const Box& offsets = stco ? *stco : *co64;
    const std::size_t width = stco ? 4 : 8;
    if (offsets.end - offsets.start < 8) return refuse("el archivo MP4 está dañado");
    const std::uint64_t chunks = be(s, offsets.start + 4, 4);
    const std::uint64_t runs = be(s, stsc->start + 4, 4);
    if ((offsets.end - offsets.start - 8) / width < chunks ||
        (stsc->end - stsc->start - 8) / 12 < runs || runs == 0) {
      return refuse("el archivo MP4 está dañado");
    }
    std::size_t next = 0;  // the next sample
    for (std::uint64_t r = 0; r < runs && next < sizes.size(); ++r) {
      const std::size_t at = stsc->start + 8 + 12 * r;
      const std::uint64_t first = be(s, at, 4);
      const std::uint64_t perChunk = be(s, at + 4, 4);
      const std::uint64_t last = r + 1 < runs ? be(s, at + 12, 4) : chunks + 1;
      if (first == 0 || last < first || last > chunks + 1)
        return refuse("el archivo MP4 está dañado");
      for (std::uint64_t c = first; c < last && next < sizes.size(); ++c) {
        std::uint64_t offset = be(s, offsets.start + 8 + width * (c - 1), static_cast<int>(width));
        for (std::uint64_t k = 0; k < perChunk && next < sizes.size(); ++k) {
          if (!add(offset, sizes[next], track)) return;
          offset += sizes[next++];
        }
      }
    }
    if (next != sizes.size()) refuse("el archivo MP4 está dañado");
  }

  void movie(std::string_view s) {
    auto boxes = boxesIn(s, 0, s.size());
    if (!boxes) return refuse("el archivo MP4 está dañado");
    for (const Box& b : *boxes) {
      if (b.type == "trak") track(s, b);
      if (refused()) return;
    }
    if (const Box* mvex = child(*boxes, "mvex")) {
      auto ext = boxesIn(s, mvex->start, mvex->end);
      if (!ext) return refuse("el archivo MP4 está dañado");
      for (const Box& b : *ext) {
        if (b.type != "trex" || b.end - b.start < 24) continue;
        defaultSize_[static_cast<std::uint32_t>(be(s, b.start + 4, 4))] =
            static_cast<std::uint32_t>(be(s, b.start + 16, 4));
      }
    }
  }

  // One moof, which starts at `at` in the file.
  void fragment(std::string_view s, std::uint64_t at) {
    auto boxes = boxesIn(s, 0, s.size());
    if (!boxes) return refuse("el archivo MP4 está dañado");
    std::uint64_t previousEnd = at;  // where the last track fragment's data ended
    for (const Box& traf : *boxes) {
      if (traf.type != "traf") continue;
      auto parts = boxesIn(s, traf.start, traf.end);
      const Box* tfhd = parts ? child(*parts, "tfhd") : nullptr;
      if (!tfhd || tfhd->end - tfhd->start < 8) return refuse("el archivo MP4 está dañado");
      const auto flags = static_cast<std::uint32_t>(be(s, tfhd->start, 4) & 0xFFFFFF);
      const auto id = static_cast<std::uint32_t>(be(s, tfhd->start + 4, 4));
      std::size_t p = tfhd->start + 8;
      std::uint64_t base = (flags & kBaseIsMoof) ? at : previousEnd;
      std::uint32_t size = defaultSize_.count(id) ? defaultSize_[id] : 0;
      const auto need = [&](std::size_t n) { return p + n <= tfhd->end; };
      if (flags & kBaseOffset) {
        if (!need(8)) return refuse("el archivo MP4 está dañado");
        base = be(s, p, 8);
        p += 8;
      }
      if (flags & kSampleDescription) p += 4;
      if (flags & kDefaultDuration) p += 4;
      if (flags & kDefaultSize) {
        if (!need(4)) return refuse("el archivo MP4 está dañado");
        size = static_cast<std::uint32_t>(be(s, p, 4));
        p += 4;
      }
      if (flags & kDefaultFlags) p += 4;
      if (p > tfhd->end) return refuse("el archivo MP4 está dañado");
      const auto track = tracks_.find(id);
      std::uint64_t data = base;
      for (const Box& trun : *parts) {
        if (trun.type != "trun") continue;
        if (trun.end - trun.start < 8) return refuse("el archivo MP4 está dañado");
        const auto rflags = static_cast<std::uint32_t>(be(s, trun.start, 4) & 0xFFFFFF);
        const std::uint64_t count = be(s, trun.start + 4, 4);
        std::size_t q = trun.start + 8;
        if (rflags & kDataOffset) {
          if (q + 4 > trun.end) return refuse("el archivo MP4 está dañado");
          const auto offset = static_cast<std::int32_t>(be(s, q, 4));
          data = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
          q += 4;
        }
        if (rflags & kFirstFlags) q += 4;
        const std::size_t each = 4 * static_cast<std::size_t>(((rflags & kSampleDuration) != 0) +
                                                              ((rflags & kSampleSize) != 0) +
                                                              ((rflags & kSampleFlags) != 0) +
                                                              ((rflags & kSampleCto) != 0));
        if (q > trun.end || (each > 0 && (trun.end - q) / each < count) ||
            (each == 0 && count > fileSize_)) {
          return refuse("el archivo MP4 está dañado");
        }
        for (std::uint64_t i = 0; i < count; ++i) {
          std::size_t r = q + each * i;
          if (rflags & kSampleDuration) r += 4;
          const std::uint32_t n =
              (rflags & kSampleSize) ? static_cast<std::uint32_t>(be(s, r, 4)) : size;
          if (track != tracks_.end() && !add(data, n, track->second)) return;
          data += n;
        }
      }
      previousEnd = data;
    }
  }

  std::map<std::uint32_t, std::uint16_t> tracks_;       // audio track_ID -> index
  std::map<std::uint32_t, std::uint32_t> defaultSize_;  // track_ID -> trex's sample size
  SamplesRead& out_;
  std::uint64_t fileSize_;
  std::uint64_t claimed_ = 0;  // bytes the audio samples listed so far take
};

}  // namespace

SamplesRead findAudioSamples(std::uint64_t size, const fsys::ReadAt& read) {
  SamplesRead out;
  Reader reader(out, size);
  std::string header;
  // The file's top level: the movie first, then its fragments in order.
  struct Top {
    std::string type;
    std::uint64_t at, payload, end;
  };
  std::vector<Top> tops;
  for (std::uint64_t at = 0; at < size;) {
    if (size - at < 8) {
      reader.refuse("el archivo MP4 está dañado");
      break;
    }
    if (!read(at, 16 <= size - at ? 16 : 8, header)) {
      out.readFailed = true;
      reader.refuse("no se pudo leer el archivo");
      return out;
    }
    std::uint64_t box = be(header, 0, 4);
    std::uint64_t head = 8;
    if (box == 1) {
      if (header.size() < 16) {
        reader.refuse("el archivo MP4 está dañado");
        break;
      }
      box = be(header, 8, 8);
      head = 16;
    } else if (box == 0) {
      box = size - at;
    }
    if (box < head || box > size - at) {
      reader.refuse("el archivo MP4 está dañado");
      break;
    }
    tops.push_back({header.substr(4, 4), at, at + head, at + box});
    at += box;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> media;  // mdat payloads
  bool movie = false;
  for (const Top& t : tops) {
    if (t.type == "mdat") media.emplace_back(t.payload, t.end);
    if (reader.refused() || (t.type != "moov" && t.type != "moof")) continue;
    if (t.type == "moov" ? movie : !movie) {
      reader.refuse("el archivo MP4 está dañado");  // two movies, or a fragment before it
      continue;
    }
    if (t.end - t.payload > kMostHeaderBytes) {
      reader.refuse("el índice del archivo MP4 es demasiado grande");
      continue;
    }
    std::string body;
    if (!read(t.payload, static_cast<std::size_t>(t.end - t.payload), body)) {
      out.readFailed = true;
      reader.refuse("no se pudo leer el archivo");
      return out;
    }
    if (t.type == "moov") {
      movie = true;
      reader.movie(body);
    } else {
      reader.fragment(body, t.at);
    }
  }
  if (!movie) reader.refuse("el archivo no es un MP4");
  if (!reader.refused() && out.audio.configs.empty()) reader.refuse("el archivo no tiene audio");
  if (reader.refused()) return out;

  // Every sample inside the media data, none over another.
  auto& samples = out.audio.samples;
  std::sort(samples.begin(), samples.end(),
            [](const AudioSample& a, const AudioSample& b) { return a.offset < b.offset; });
  std::size_t m = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const AudioSample& x = samples[i];
    if (i > 0 && samples[i - 1].offset + samples[i - 1].size > x.offset) {
      reader.refuse("dos muestras de audio se solapan");
      break;
    }
    while (m < media.size() && media[m].second < x.offset + x.size) ++m;
    if (m == media.size() || media[m].first > x.offset || x.size == 0) {
      reader.refuse("una muestra de audio está fuera de los datos del archivo");
      break;
    }
  }
  return out;
}

}  // namespace sonarelo::mp4
