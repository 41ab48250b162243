#pragma once
// An MP4's iTunes metadata (the items of moov/udta/meta/ilst that taggers
// read and write) carried from the original to its re-encoded copy. FFmpeg's
// mov muxer writes only the items it knows (title, artist, track, cover...)
// and drops every freeform '----' item (MusicBrainz ids, ReplayGain,
// iTunNORM); its use_metadata_tags writes a QuickTime 'mdta' key list in
// place of the ilst, which taggers do not read. So the copy gets the
// original's items back, each box as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/files/fsys.h"

namespace sonarelo::mp4 {

// The items of the ilst of the MP4 of size bytes that read reads, each box
// whole; none when it has no ilst or is no MP4 that can be read.
std::vector<std::string> metadataItems(std::uint64_t size, const fsys::ReadAt& read);

// The moov box (whole) of an MP4 whose ilst is replaced by items followed by
// those items of its own whose key none of items has (FFmpeg's encoder name,
// say): the ilst (with its meta, and a udta) made where the moov has none, the
// sizes of the boxes around it set again, and the chunk offsets of its tracks
// moved by as many bytes as the moov grew when it stands before the data at or
// after moovEnd. Empty when the moov cannot be parsed or an offset would leave
// its 32 bits.
std::string moovWithItems(const std::string& moov, const std::vector<std::string>& items,
                          std::uint64_t moovEnd);

// The moov box (whole) with the items of each of its ilsts (moov/udta/meta's,
// and QuickTime's moov/meta's) replaced by what map makes of them, the sizes
// of the boxes around them set again and, when the moov's size changed, the
// chunk offsets of its tracks at or after moovEnd moved by as many bytes. A
// tagger's padding (a 'free' box in the ilst's meta or udta) takes up the
// difference where it can: then nothing else changes. The very bytes when map
// changes nothing. Empty when the moov cannot be parsed,
// an offset would leave its 32 bits, or a fragmented movie's moov would
// change its size (the fragments' own offsets are not the moov's to move).
using ItemsMap = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
std::string moovWithItemsMapped(const std::string& moov, const ItemsMap& map,
                                std::uint64_t moovEnd);

// A filter for fsys::copyInto: the copy of an MP4 with its moov box replaced
// by what changed makes of it (the moov whole, and where it ends in the file).
// Stops the copy when the file's boxes cannot be parsed or changed gives
// nothing; copies the file as it is when changed gives the moov as it was.
class MoovFilter : public fsys::CopyFilter {
 public:
  bool start(std::uint64_t size, const fsys::ReadAt& read) override;
  bool piece(std::string_view in, std::string& out) override;
  bool finish(std::string&) override { return true; }

 protected:
  virtual std::string changed(const std::string& moov, std::uint64_t moovEnd) = 0;

 private:
  std::uint64_t moovStart_ = 0, moovEnd_ = 0, seen_ = 0;
  std::string moov_;  // the new moov, written in place of [moovStart_, moovEnd_)
};

// The copy of an MP4 (FFmpeg's output) with moovWithItems's moov. Copies the
// file as it is when items is empty.
class ItemsFilter : public MoovFilter {
 public:
  explicit ItemsFilter(std::vector<std::string> items) : items_(std::move(items)) {}
  bool start(std::uint64_t size, const fsys::ReadAt& read) override {
    return items_.empty() || MoovFilter::start(size, read);
  }

 protected:
  std::string changed(const std::string& moov, std::uint64_t moovEnd) override {
    return moovWithItems(moov, items_, moovEnd);
  }

 private:
  std::vector<std::string> items_;
};

}  // namespace sonarelo::mp4
