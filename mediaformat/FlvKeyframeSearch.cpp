#include "mediaformat/FlvKeyframeSearch.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "mediaformat/FlvTagHeader.h"

namespace clip::mediaformat {

namespace {

using Keyframe = FlvKeyframeIndex::Keyframe;

constexpr std::uint32_t kTagHeaderBytes = FlvTagHeader::kBytes;
constexpr std::uint32_t kBackPointerBytes = FlvTagHeader::kBackPointerBytes;
// A tag payload larger than this is taken for damage when looking for a boundary.
constexpr std::uint32_t kMaxPlausibleTag = 16u << 20;

bool KnownType(std::uint8_t type) {
  return type == FlvTagHeader::kAudio || type == FlvTagHeader::kVideo ||
         type == FlvTagHeader::kScript;
}

// What walking the tags of one read from a boundary found.
struct Walk {
  // The boundary after the last tag walked (may lie beyond the read).
  std::uint64_t next = 0;
  // The back-pointer expected just before next when it lies beyond the read; 0 when checked.
  std::uint32_t pending_size = 0;
  // A media tag later than the target was met, at crossing.
  bool crossed = false;
  std::uint64_t crossing = 0;
  // A tag did not hold together: its header or back-pointer is damaged, or it runs past the end.
  bool broken = false;
  bool any_media = false;
  std::uint64_t first_media_time = 0;
  // The latest media tag time at or before the target.
  std::uint64_t last_media_time = 0;
  // The last keyframe at or before the target, and the first keyframe of any time.
  std::optional<Keyframe> last_key;
  std::optional<Keyframe> first_key;
};

class Search {
 public:
  Search(const MediaReader& read, std::uint64_t size, std::uint64_t target)
      : read_(read), size_(size), target_(target) {}

  std::optional<Keyframe> Find(std::uint64_t first_tag, std::uint64_t duration_ms);

 private:
  bool Load(std::uint64_t at, std::uint64_t length);
  std::uint64_t End() const { return at_ + bytes_.size(); }
  const std::uint8_t* At(std::uint64_t offset) const { return bytes_.data() + (offset - at_); }
  // A tag stamped a little before the first media tag counts as at its time.
  std::uint64_t Time(std::uint32_t raw) const {
    const std::uint32_t since = raw - first_raw_;
    return std::uint64_t{first_raw_} + (since < 0x80000000u ? since : 0);
  }
  // Walks the loaded tags from the boundary at, up to the first media tag later than the target
  // (past it until a keyframe of any time was met).
  Walk WalkFrom(std::uint64_t at);
  // Loads from the boundary at, checking the back-pointer before it when one is owed, and walks.
  std::optional<Walk> LoadAndWalk(std::uint64_t at, std::uint32_t owed_size);
  // The first tag boundary at or after from within the loaded bytes.
  std::optional<std::uint64_t> Resync(std::uint64_t from) const;
  // The last keyframe at or before the target that starts before the boundary from and after
  // floor, following the back-pointers backwards.
  std::optional<Keyframe> Backward(std::uint64_t from, std::uint64_t floor);

  const MediaReader& read_;
  const std::uint64_t size_;
  const std::uint64_t target_;
  int reads_ = 0;
  std::uint64_t at_ = 0;
  std::vector<std::uint8_t> bytes_;
  bool timed_ = false;
  std::uint32_t first_raw_ = 0;
};

bool Search::Load(std::uint64_t at, std::uint64_t length) {
  if (reads_ >= FlvKeyframeSearch::kMaxReads || at >= size_) return false;
  ++reads_;
  length = std::min<std::uint64_t>({length, size_ - at, FlvKeyframeSearch::kReadBytes});
  bytes_.resize(length);
  std::uint32_t got = 0;
  if (!ReadExact(read_, size_, at, bytes_.data(), static_cast<std::uint32_t>(length), got)) {
    bytes_.clear();
    return false;
  }
  bytes_.resize(got);
  at_ = at;
  return got != 0;
}

Walk Search::WalkFrom(std::uint64_t at) {
  Walk walk;
  walk.next = at;
  while (walk.next + kTagHeaderBytes <= End()) {
    const std::uint64_t tag_at = walk.next;
    const std::uint8_t* header = At(tag_at);
    const FlvTagHeader tag = FlvTagHeader::Parse(header);
    const std::uint64_t tag_end = tag_at + kTagHeaderBytes + tag.data_size;
    if (!KnownType(tag.type) || tag_end + kBackPointerBytes > size_) {
      walk.broken = true;
      break;
    }
    const bool back_pointer_loaded = tag_end + kBackPointerBytes <= End();
    if (back_pointer_loaded && BigEndian(At(tag_end), 4) != kTagHeaderBytes + tag.data_size) {
      walk.broken = true;
      break;
    }
    if (tag.type != FlvTagHeader::kScript) {
      if (!timed_) {
        timed_ = true;
        first_raw_ = tag.time_ms;
      }
      const std::uint64_t time = Time(tag.time_ms);
      if (!walk.any_media) {
        walk.any_media = true;
        walk.first_media_time = time;
      }
      const std::uint64_t payload_loaded =
          std::min<std::uint64_t>(End() - (tag_at + kTagHeaderBytes), tag.data_size);
      if (tag.type == FlvTagHeader::kVideo &&
          FlvKeyframeIndex::IsKeyframePicture(header + kTagHeaderBytes,
                                              static_cast<std::uint32_t>(payload_loaded))) {
        if (!walk.first_key) walk.first_key = Keyframe{time, tag_at};
        if (time <= target_ && !walk.crossed) walk.last_key = Keyframe{time, tag_at};
      }
      if (time <= target_ && !walk.crossed)
        walk.last_media_time = std::max(walk.last_media_time, time);
      if (time > target_ && !walk.crossed) {
        walk.crossed = true;
        walk.crossing = tag_at;
      }
      if (walk.crossed && walk.first_key) break;
    }
    walk.next = tag_end + kBackPointerBytes;
    if (!back_pointer_loaded) {
      walk.pending_size = kTagHeaderBytes + tag.data_size;
      break;
    }
  }
  return walk;
}

std::optional<Walk> Search::LoadAndWalk(std::uint64_t at, std::uint32_t owed_size) {
  const std::uint64_t from = owed_size != 0 ? at - kBackPointerBytes : at;
  if (!Load(from, FlvKeyframeSearch::kReadBytes)) return std::nullopt;
  if (owed_size != 0 &&
      (bytes_.size() < kBackPointerBytes || BigEndian(bytes_.data(), 4) != owed_size)) {
    Walk broken;
    broken.next = at;
    broken.broken = true;
    return broken;
  }
  return WalkFrom(at);
}

std::optional<std::uint64_t> Search::Resync(std::uint64_t from) const {
  for (std::uint64_t at = from; at + kTagHeaderBytes <= End(); ++at) {
    const std::uint8_t* header = At(at);
    // Reserved bits above the filter flag, and the stream id, are zero in every tag.
    if ((header[0] & 0xC0) != 0 || !KnownType(header[0] & 0x1F)) continue;
    if (header[8] != 0 || header[9] != 0 || header[10] != 0) continue;
    const FlvTagHeader tag = FlvTagHeader::Parse(header);
    if (tag.data_size == 0 || tag.data_size > kMaxPlausibleTag) continue;
    const std::uint64_t tag_end = at + kTagHeaderBytes + tag.data_size;
    if (tag_end + kBackPointerBytes <= End()) {
      if (BigEndian(At(tag_end), 4) == kTagHeaderBytes + tag.data_size) return at;
      continue;
    }
    // A tag running past the read: the tag before it must end at its back-pointer instead.
    if (at < at_ + kBackPointerBytes) continue;
    const std::uint64_t previous_size = BigEndian(At(at - kBackPointerBytes), 4);
    if (previous_size < kTagHeaderBytes || at - kBackPointerBytes - at_ < previous_size) continue;
    const std::uint8_t* previous = At(at - kBackPointerBytes - previous_size);
    if (KnownType(previous[0] & 0x1F) &&
        FlvTagHeader::Parse(previous).data_size + kTagHeaderBytes == previous_size) {
      return at;
    }
  }
  return std::nullopt;
}

std::optional<Keyframe> Search::Backward(std::uint64_t from, std::uint64_t floor) {
  std::uint64_t boundary = from;
  while (boundary > floor) {
    if (boundary < at_ + kBackPointerBytes || boundary > End()) {
      const std::uint64_t start =
          boundary - std::min<std::uint64_t>(boundary - floor, FlvKeyframeSearch::kReadBytes);
      if (!Load(start, boundary - start)) return std::nullopt;
      if (boundary < at_ + kBackPointerBytes) return std::nullopt;
    }
    const std::uint64_t tag_size = BigEndian(At(boundary - kBackPointerBytes), 4);
    if (tag_size < kTagHeaderBytes || tag_size + kBackPointerBytes > boundary) return std::nullopt;
    const std::uint64_t tag_at = boundary - kBackPointerBytes - tag_size;
    if (tag_at <= floor) return std::nullopt;
    if (tag_at < at_ && !Load(tag_at, kTagHeaderBytes + 2)) return std::nullopt;
    const std::uint8_t* header = At(tag_at);
    const FlvTagHeader tag = FlvTagHeader::Parse(header);
    if (!KnownType(tag.type) || tag.data_size + kTagHeaderBytes != tag_size) return std::nullopt;
    const std::uint64_t payload_loaded =
        std::min<std::uint64_t>(End() - std::min(End(), tag_at + kTagHeaderBytes), tag.data_size);
    if (tag.type == FlvTagHeader::kVideo &&
        FlvKeyframeIndex::IsKeyframePicture(header + kTagHeaderBytes,
                                            static_cast<std::uint32_t>(payload_loaded)) &&
        Time(tag.time_ms) <= target_) {
      return Keyframe{Time(tag.time_ms), tag_at};
    }
    boundary = tag_at;
  }
  return std::nullopt;
}

std::optional<Keyframe> Search::Find(std::uint64_t first_tag, std::uint64_t duration_ms) {
  // From the first tag on until the first keyframe: it learns the first tag time, and it is the
  // answer for a target before it.
  std::optional<Keyframe> first_key;
  std::optional<Keyframe> best;
  std::uint64_t low = first_tag;
  std::uint32_t owed = 0;
  while (!first_key) {
    const std::optional<Walk> walk = LoadAndWalk(low, owed);
    if (!walk) return std::nullopt;
    first_key = walk->first_key;
    best = walk->last_key;
    if (walk->broken && !first_key) return std::nullopt;
    if (walk->crossed || walk->broken) return best ? best : first_key;
    low = walk->next;
    owed = walk->pending_size;
  }
  if (!best) return first_key;

  // Bisection: the first tag later than the target lies at or after low and before high. The
  // tags walked from covered up to low are all at or before the target, and best is the latest
  // keyframe known at or before it.
  std::uint64_t covered = first_tag;
  std::uint64_t high = size_;
  // Times at low and high, to place each probe where the bytes, taken as spread evenly over the
  // time between, put the target; every other probe after the first two halves the interval
  // instead, so that uneven media cannot make the search crawl. 0 for high: not known.
  std::uint64_t low_time = best->time_ms;
  std::uint64_t high_time = duration_ms != 0 ? std::uint64_t{first_raw_} + duration_ms : 0;
  for (int probes = 0;
       high > low + FlvKeyframeSearch::kReadBytes && reads_ < FlvKeyframeSearch::kMaxReads - 2;
       ++probes) {
    std::uint64_t probe = low + (high - low) / 2;
    if ((probes < 2 || probes % 2 == 0) && high_time > low_time && target_ >= low_time) {
      const double share = std::min(
          1.0, static_cast<double>(target_ - low_time) / static_cast<double>(high_time - low_time));
      const std::uint64_t guess =
          low + static_cast<std::uint64_t>(share * static_cast<double>(high - low));
      // Half a read early, so that the read likely holds the target's time.
      probe = std::clamp<std::uint64_t>(
          guess - std::min<std::uint64_t>(guess, FlvKeyframeSearch::kReadBytes / 2), low, high - 1);
    }
    if (!Load(probe, FlvKeyframeSearch::kReadBytes)) break;
    // Inside a tag larger than a read, or damage: the boundary lies further on.
    std::optional<std::uint64_t> boundary = Resync(probe);
    while (!boundary && End() < high) {
      const std::uint64_t further = End();
      if (!Load(further, FlvKeyframeSearch::kReadBytes)) break;
      boundary = Resync(further);
    }
    if (!boundary || *boundary >= high) {
      // No tag starts between the probe and high: the first one later than the target lies
      // before the probe.
      if (reads_ >= FlvKeyframeSearch::kMaxReads) break;
      high = probe;
      continue;
    }
    const Walk walk = WalkFrom(*boundary);
    if (!walk.any_media) break;
    if (walk.first_media_time > target_) {
      high = *boundary;
      high_time = walk.first_media_time;
      continue;
    }
    if (walk.crossed) {
      if (walk.last_key) return walk.last_key;
      if (const auto before = Backward(*boundary, best->position)) return before;
      return best;
    }
    if (walk.last_key) best = walk.last_key;
    low = walk.next;
    low_time = std::max(low_time, walk.last_media_time);
    owed = walk.pending_size;
    covered = *boundary;
  }

  // The tags from low on, up to the first one later than the target.
  bool found_after_low = false;
  while (low < size_) {
    const std::optional<Walk> walk = LoadAndWalk(low, owed);
    if (!walk) break;
    if (walk->last_key) {
      best = walk->last_key;
      found_after_low = true;
    }
    if (walk->crossed || walk->broken) break;
    low = walk->next;
    owed = walk->pending_size;
  }
  if (found_after_low || best->position >= covered) return best;
  if (const auto before = Backward(covered, best->position)) return before;
  return best;
}

}  // namespace

std::optional<FlvKeyframeIndex::Keyframe> FlvKeyframeSearch::Find(const MediaReader& read,
                                                                  std::uint64_t media_size,
                                                                  std::uint64_t target_ms,
                                                                  std::uint64_t duration_ms) {
  const std::optional<std::uint64_t> first = FlvTagHeader::FirstTagOffset(read, media_size);
  if (!first) return std::nullopt;
  return Search(read, media_size, target_ms).Find(*first, duration_ms);
}

std::vector<FlvKeyframeIndex::Keyframe> FlvKeyframeSearch::Sample(const MediaReader& read,
                                                                  std::uint64_t media_size,
                                                                  std::uint64_t duration_ms,
                                                                  std::uint32_t count,
                                                                  const std::atomic<bool>* cancel) {
  std::vector<Keyframe> keyframes;
  const std::optional<Keyframe> first = Find(read, media_size, 0, duration_ms);
  if (!first) return keyframes;
  keyframes.push_back(*first);
  std::uint64_t span = duration_ms;
  if (span == 0) {
    const std::optional<Keyframe> last =
        Find(read, media_size, std::numeric_limits<std::uint64_t>::max());
    if (!last) return keyframes;
    span = last->time_ms - first->time_ms;
  }
  for (std::uint32_t i = 1; i < count; ++i) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
    const std::uint64_t target = first->time_ms + span / count * i;
    const std::optional<Keyframe> found = Find(read, media_size, target, duration_ms);
    if (found && found->position > keyframes.back().position &&
        found->time_ms >= keyframes.back().time_ms) {
      keyframes.push_back(*found);
    }
  }
  return keyframes;
}

}  // namespace clip::mediaformat
