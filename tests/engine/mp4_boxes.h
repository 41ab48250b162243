#pragma once
// The iTunes metadata layout (moov/udta/meta/ilst and its items), written and
// read by hand for the tests: FFmpeg writes no freeform item, so the file a
// tagger left is made box by box.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace itunes {

inline std::string be32(std::uint64_t v) {
  std::string b(4, '\0');
  for (int i = 3; i >= 0; --i, v >>= 8) b[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return b;
}
inline std::string box(std::string_view type, std::string_view payload) {
  return be32(payload.size() + 8) + std::string(type) + std::string(payload);
}
// An item whose data is of the given well-known type (1 text, 0 binary, 14 PNG).
inline std::string item(std::string_view type, std::string_view value, int kind = 1) {
  return box(type,
             box("data", be32(static_cast<std::uint64_t>(kind)) + be32(0) + std::string(value)));
}
inline std::string freeform(std::string_view name, std::string_view value) {
  return box("----", box("mean", be32(0) + "com.apple.iTunes") +
                         box("name", be32(0) + std::string(name)) +
                         box("data", be32(1) + be32(0) + std::string(value)));
}
inline std::string udta(const std::vector<std::string>& items) {
  std::string ilst;
  for (const std::string& i : items) ilst += i;
  const std::string hdlr = box("hdlr", be32(0) + be32(0) + "mdirappl" + std::string(9, '\0'));
  return box("udta", box("meta", be32(0) + hdlr + box("ilst", ilst)));
}

struct Box {
  std::string type;
  size_t at = 0, start = 0, end = 0;
};
inline std::uint64_t be(const std::string& s, size_t at) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
inline std::vector<Box> boxes(const std::string& s, size_t from, size_t to) {
  std::vector<Box> out;
  while (from + 8 <= to) {
    const size_t size = static_cast<size_t>(be(s, from));
    if (size < 8 || size > to - from) break;
    out.push_back({s.substr(from + 4, 4), from, from + 8, from + size});
    from += size;
  }
  return out;
}
inline std::optional<Box> child(const std::string& s, const Box& parent, const std::string& type,
                                size_t skip = 0) {
  for (const Box& b : boxes(s, parent.start + skip, parent.end))
    if (b.type == type) return b;
  return std::nullopt;
}
// Each item of the file's moov/udta/meta/ilst, whole, with its key (its type,
// and a freeform item's name after a colon), in the order they stand.
inline std::vector<std::pair<std::string, std::string>> itemList(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Box& moov : boxes(file, 0, file.size())) {
    if (moov.type != "moov") continue;
    const auto u = child(file, moov, "udta");
    const auto m = u ? child(file, *u, "meta") : std::nullopt;
    const auto l = m ? child(file, *m, "ilst", 4) : std::nullopt;
    if (!l) continue;
    for (const Box& i : boxes(file, l->start, l->end)) {
      std::string key = i.type;
      if (const auto name = i.type == "----" ? child(file, i, "name") : std::nullopt)
        key += ":" + file.substr(name->start + 4, name->end - name->start - 4);
      out.emplace_back(key, file.substr(i.at, i.end - i.at));
    }
  }
  return out;
}
// The same by key.
inline std::map<std::string, std::string> items(const std::string& file) {
  std::map<std::string, std::string> out;
  for (auto& [key, value] : itemList(file)) out[key] = value;
  return out;
}
// The value of an item (whole) of text: its first data box's, past its type and locale.
inline std::string valueOf(const std::string& item) {
  const auto data = child(item, Box{"item", 0, 8, item.size()}, "data");
  return data && data->end - data->start >= 8
             ? item.substr(data->start + 8, data->end - data->start - 8)
             : std::string();
}
// The file's top-level box types in order.
inline std::string layout(const std::string& file) {
  std::string t;
  for (const Box& b : boxes(file, 0, file.size())) t += b.type + " ";
  return t;
}

}  // namespace itunes
