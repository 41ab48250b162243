#include "engine/mp4/metadata_items.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "engine/mp4/boxes.h"

namespace sonarelo::mp4 {

namespace {

void putBe(std::string& s, std::size_t at, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v >>= 8)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
}

std::string boxOf(std::string_view type, std::string_view payload) {
  std::string b(4, '\0');
  putBe(b, 0, payload.size() + 8, 4);
  b.append(type);
  b.append(payload);
  return b;
}

std::optional<Box> child(std::string_view s, const Box& parent, std::string_view type,
                         std::size_t skip = 0) {
  if (parent.end - parent.start < skip) return std::nullopt;
  const auto boxes = boxesIn(s, parent.start + skip, parent.end);
  if (!boxes) return std::nullopt;
  for (const Box& b : *boxes) {
    if (b.type == type) return b;
  }
  return std::nullopt;
}

bool find(std::string_view s, const Box& parent, std::string_view type, Box& found,
          std::size_t skip = 0) {
  const std::optional<Box> b = child(s, parent, type, skip);
  if (b) found = *b;
  return b.has_value();
}

// What comes before a meta box's children: the version and flags of
// ISO/IEC 14496-12's full box, which QuickTime's meta leaves out.
std::size_t metaSkip(std::string_view s, const Box& meta) {
  return meta.end - meta.start >= 8 && s.substr(meta.start + 4, 4) == "hdlr" ? 0 : 4;
}

// What an item stands for: its type, and for a freeform item its mean and
// name. FFmpeg writes the genre as text where the original may keep its
// number.
std::string keyOf(std::string_view item) {
  const std::string_view type = item.substr(4, 4);
  if (type == "gnre" || type == "\xA9gen") return "genre";
  std::string key(type);
  if (type != "----") return key;
  const auto parts = boxesIn(item, 8, item.size());
  if (!parts) return key;
  for (const Box& b : *parts) {
    if ((b.type == "mean" || b.type == "name") && b.end - b.start >= 4) {
      key += '\0';
      key.append(item.substr(b.start + 4, b.end - b.start - 4));
    }
  }
  return key;
}

// The gapless playback figures of the original's encoding, which the new
// encoding does not share.
bool describesOldFrames(const std::string& key) {
  return key.starts_with("----") && key.ends_with(std::string_view("\0iTunSMPB", 9));
}

// The items of an ilst payload, each box whole.
std::vector<std::string> itemsIn(std::string_view s, const Box& ilst) {
  std::vector<std::string> items;
  if (const auto boxes = boxesIn(s, ilst.start, ilst.end)) {
    for (const Box& b : *boxes) {
      std::string item(s.substr(b.at, b.end - b.at));
      // An item that ran to the end of its ilst says its size: others follow it now.
      if (be(item, 0, 4) == 0) putBe(item, 0, item.size(), 4);
      items.push_back(std::move(item));
    }
  }
  return items;
}

// Sets the size of the box at at again, by delta bytes.
bool resize(std::string& s, std::size_t at, std::int64_t delta) {
  const std::uint64_t size32 = be(s, at, 4);
  if (size32 == 1) {
    putBe(s, at + 8, be(s, at + 8, 8) + static_cast<std::uint64_t>(delta), 8);
    return true;
  }
  if (size32 == 0) return true;  // it still runs to the end
  const std::uint64_t size = size32 + static_cast<std::uint64_t>(delta);
  if (size > 0xFFFFFFFFu) return false;
  putBe(s, at, size, 4);
  return true;
}

// Moves every chunk offset at or past from by delta bytes.
bool moveChunks(std::string& s, std::uint64_t from, std::int64_t delta) {
  const Box moov{"moov", 0, 8, s.size()};
  const auto traks = boxesIn(s, moov.start, moov.end);
  if (!traks) return false;
  for (const Box& trak : *traks) {
    if (trak.type != "trak") continue;
    const auto mdia = child(s, trak, "mdia");
    const auto minf = mdia ? child(s, *mdia, "minf") : std::nullopt;
    const auto stbl = minf ? child(s, *minf, "stbl") : std::nullopt;
    if (!stbl) continue;
    for (const char* type : {"stco", "co64"}) {
      const auto table = child(s, *stbl, type);
      if (!table || table->end - table->start < 8) continue;
      const int width = type[1] == 't' ? 4 : 8;
      const std::uint64_t count = be(s, table->start + 4, 4);
      if (count > (table->end - table->start - 8) / static_cast<std::uint64_t>(width)) return false;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = table->start + 8 + static_cast<std::size_t>(i) * width;
        const std::uint64_t offset = be(s, at, width);
        if (offset < from) continue;
        const std::uint64_t moved = offset + static_cast<std::uint64_t>(delta);
        if (width == 4 && moved > 0xFFFFFFFFu) return false;
        putBe(s, at, moved, width);
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// The file's movie box, found by the top-level boxes' headers alone: where it
// starts, and its bytes, header included. None when the boxes do not parse,
// a read fails or there is no movie box.
struct MovieBox {
  std::uint64_t at = 0;
  std::string bytes;
};
std::optional<MovieBox> readMovie(std::uint64_t size, const fsys::ReadAt& read) {
  std::string head;
  for (std::uint64_t at = 0; at + 8 <= size;) {
    if (!read(at, static_cast<std::size_t>(std::min<std::uint64_t>(16, size - at)), head)) {
      return std::nullopt;
    }
    std::uint64_t boxSize = be(head, 0, 4);
    if (boxSize == 1 && head.size() >= 16) boxSize = be(head, 8, 8);
    if (boxSize == 0) boxSize = size - at;
    if (boxSize < 8 || boxSize > size - at) return std::nullopt;
    if (head.substr(4, 4) == "moov") {
      MovieBox movie{at, {}};
      if (boxSize > kMostHeaderBytes || !read(at, static_cast<std::size_t>(boxSize), movie.bytes)) {
        return std::nullopt;
      }
      return movie;
    }
    at += boxSize;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> metadataItems(std::uint64_t size, const fsys::ReadAt& read) {
  const std::optional<MovieBox> movie = readMovie(size, read);
  if (!movie) return {};
  const std::string& moov = movie->bytes;
  const auto boxes = boxesIn(moov, 0, moov.size());
  if (!boxes || boxes->size() != 1) return {};
  const Box& m = boxes->front();
  // iTunes keeps the items in moov/udta/meta; QuickTime in moov/meta.
  std::optional<Box> meta;
  if (const auto udta = child(moov, m, "udta")) meta = child(moov, *udta, "meta");
  if (!meta) meta = child(moov, m, "meta");
  if (!meta) return {};
  const auto ilst = child(moov, *meta, "ilst", metaSkip(moov, *meta));
  return ilst ? itemsIn(moov, *ilst) : std::vector<std::string>{};
}

std::string moovWithItems(const std::string& moovIn, const std::vector<std::string>& items,
                          std::uint64_t moovEnd) {
  std::string moov = moovIn;
  const auto top = boxesIn(moov, 0, moov.size());
  if (!top || top->size() != 1 || top->front().type != "moov") return {};
  const Box m = top->front();
  // The boxes whose sizes change, outermost first, and where the new bytes go.
  std::vector<std::size_t> around = {m.at};
  std::size_t from = m.end, to = m.end;
  std::vector<std::string> own;
  // Found one inside the other; the boxes stand where they are (no copies of
  // optional boxes, which some compilers misread as unset).
  Box udta, meta, ilst;
  const bool hasUdta = find(moov, m, "udta", udta);
  const bool hasMeta = hasUdta && find(moov, udta, "meta", meta);
  const bool hasIlst = hasMeta && find(moov, meta, "ilst", ilst, metaSkip(moov, meta));
  // New boxes go only among children that parse and say their sizes (one
  // that runs to its parent's end would take in what follows it).
  const auto parses = [&](const Box& b, std::size_t skip = 0) {
    if (b.end - b.start < skip) return false;
    const auto children = boxesIn(moov, b.start + skip, b.end);
    return children &&
           std::ranges::none_of(*children, [&](const Box& c) { return be(moov, c.at, 4) == 0; });
  };
  if (!parses(m) || (hasUdta && !parses(udta)) ||
      (hasMeta && !parses(meta, metaSkip(moov, meta))) || (hasIlst && !parses(ilst))) {
    return {};
  }
  if (hasUdta) around.push_back(udta.at), from = to = udta.end;
  if (hasMeta) around.push_back(meta.at), from = to = meta.end;
  if (hasIlst) {
    around.push_back(ilst.at);
    from = ilst.start;
    to = ilst.end;
    own = itemsIn(moov, ilst);
  }

  std::string payload;
  std::set<std::string> keys;
  for (const std::string& item : items) {
    const std::string key = keyOf(item);
    if (describesOldFrames(key)) continue;
    keys.insert(key);
    payload += item;
  }
  for (const std::string& item : own) {
    if (!keys.contains(keyOf(item))) payload += item;
  }
  std::string bytes = payload;
  if (!hasIlst) {
    bytes = boxOf("ilst", payload);
    if (!hasMeta) {
      // A full box: its version and flags, then the handler of iTunes metadata.
      static constexpr std::string_view kHdlr{"\0\0\0\0\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0", 25};
      bytes = boxOf("meta", std::string(4, '\0') + boxOf("hdlr", kHdlr) + bytes);
      if (!hasUdta) bytes = boxOf("udta", bytes);
    }
  }
  const auto delta = static_cast<std::int64_t>(bytes.size()) - static_cast<std::int64_t>(to - from);
  moov.replace(from, to - from, bytes);
  for (const std::size_t at : around) {
    if (!resize(moov, at, delta)) return {};
  }
  if (delta != 0 && !moveChunks(moov, moovEnd, delta)) return {};
  return moov;
}

std::string moovWithItemsMapped(const std::string& moovIn, const ItemsMap& map,
                                std::uint64_t moovEnd) {
  const auto top = boxesIn(moovIn, 0, moovIn.size());
  if (!top || top->size() != 1 || top->front().type != "moov") return {};
  const Box m = top->front();
  // Each ilst with the boxes around it, outermost first, and where a tagger's
  // padding may stand beside it: among its meta's children, then its udta's.
  struct Place {
    Box ilst;
    std::vector<std::size_t> around;
    std::vector<std::pair<Box, std::size_t>> padParents;  // each with its skip
  };
  std::vector<Place> places;
  const auto addIlst = [&](const Box& meta, std::vector<std::size_t> around,
                           std::vector<std::pair<Box, std::size_t>> padParents) {
    Box ilst;
    const std::size_t skip = metaSkip(moovIn, meta);
    if (!find(moovIn, meta, "ilst", ilst, skip)) return;
    around.push_back(meta.at);
    around.push_back(ilst.at);
    padParents.insert(padParents.begin(), {meta, skip});
    places.push_back({ilst, std::move(around), std::move(padParents)});
  };
  Box udta, meta;
  if (find(moovIn, m, "udta", udta) && find(moovIn, udta, "meta", meta)) {
    addIlst(meta, {m.at, udta.at}, {{udta, 0}});
  }
  if (find(moovIn, m, "meta", meta)) addIlst(meta, {m.at}, {});
  // A 'free' box of p's that can take up delta bytes: shrunk by them (to no
  // box at all, or to a header at least), or grown; and the box it stands in.
  struct Pad {
    Box free, parent;
  };
  const auto padFor = [&](const Place& p, std::int64_t delta) -> std::optional<Pad> {
    for (const auto& [parent, skip] : p.padParents) {
      const auto children = boxesIn(moovIn, parent.start + skip, parent.end);
      if (!children) continue;
      for (const Box& b : *children) {
        if (b.type != "free" || b.start != b.at + 8 || be(moovIn, b.at, 4) == 0) continue;
        const std::int64_t left = static_cast<std::int64_t>(b.end - b.at) - delta;
        if (left == 0 || (left >= 8 && left <= 0xFFFFFFFF)) return Pad{b, parent};
      }
    }
    return std::nullopt;
  };
  // The later one first: the earlier one's place stays where it was.
  std::ranges::sort(places, [](const Place& a, const Place& b) { return a.ilst.at > b.ilst.at; });
  std::string moov = moovIn;
  std::int64_t grown = 0;
  for (const Place& p : places) {
    const std::vector<std::string> items = itemsIn(moovIn, p.ilst);
    const std::vector<std::string> mapped = map(items);
    if (mapped == items) continue;
    std::string payload;
    for (const std::string& item : mapped) payload += item;
    const std::size_t length = p.ilst.end - p.ilst.start;
    const auto delta =
        static_cast<std::int64_t>(payload.size()) - static_cast<std::int64_t>(length);
    if (const std::optional<Pad> found = delta != 0 ? padFor(p, delta) : std::nullopt) {
      // The padding takes up the difference: only the boxes inside its own
      // box change their sizes (their headers first, where they stand), no
      // chunk moves. Both edits lie inside this place's boxes, the later one
      // made first.
      const Box* pad = &found->free;
      for (const std::size_t at : p.around) {
        if (at > found->parent.at && !resize(moov, at, delta)) return {};
      }
      const auto padSize =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(pad->end - pad->at) - delta);
      std::string padding;
      if (padSize > 0) {
        padding.assign(static_cast<std::size_t>(padSize), '\0');
        putBe(padding, 0, padSize, 4);
        padding.replace(4, 4, "free");
      }
      const auto editPad = [&] { moov.replace(pad->at, pad->end - pad->at, padding); };
      const auto editIlst = [&] { moov.replace(p.ilst.start, length, payload); };
      if (pad->at > p.ilst.at) {
        editPad();
        editIlst();
      } else {
        editIlst();
        editPad();
      }
      continue;
    }
    moov.replace(p.ilst.start, length, payload);
    for (const std::size_t at : p.around) {
      if (!resize(moov, at, delta)) return {};
    }
    grown += delta;
  }
  if (grown != 0) {
    Box mvex;
    if (find(moovIn, m, "mvex", mvex)) return {};
    if (!moveChunks(moov, moovEnd, grown)) return {};
  }
  return moov;
}

bool MoovFilter::start(std::uint64_t size, const fsys::ReadAt& read) {
  const std::optional<MovieBox> movie = readMovie(size, read);
  if (!movie) return false;
  moovStart_ = movie->at;
  moovEnd_ = movie->at + movie->bytes.size();
  moov_ = changed(movie->bytes, moovEnd_);
  if (moov_.empty()) return false;
  if (moov_ == movie->bytes) moov_.clear();  // nothing to change: the copy as it is
  return true;
}

bool MoovFilter::piece(std::string_view in, std::string& out) {
  std::uint64_t at = seen_;
  seen_ += in.size();
  if (moov_.empty()) {
    out.append(in);
    return true;
  }
  if (at < moovStart_) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(moovStart_ - at, in.size()));
    out.append(in.substr(0, n));
    in.remove_prefix(n);
    at += n;
  }
  if (!in.empty() && at < moovEnd_) {
    if (at == moovStart_) out.append(moov_);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(moovEnd_ - at, in.size()));
    in.remove_prefix(n);
  }
  out.append(in);
  return true;
}

}  // namespace sonarelo::mp4
