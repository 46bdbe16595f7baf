/*
 * A cursor over AMF0 bytes. Each read compares the bytes left (size_ - at_) with what it needs
 * before it moves at_, so at_ never passes size_. SkipValue and SkipProperties call each other to
 * step over nested objects and arrays, with a depth cap on that recursion.
 */
#include "mediaformat/Amf0Reader.h"

#include <bit>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

bool Amf0Reader::Take(std::size_t bytes) {
  // Subtracting instead of adding keeps a huge bytes from overflowing past the check.
  if (size_ - at_ < bytes) return false;
  at_ += bytes;
  return true;
}

bool Amf0Reader::ReadByte(std::uint8_t& value) {
  if (at_ >= size_) return false;
  value = data_[at_++];
  return true;
}

bool Amf0Reader::PeekByte(std::uint8_t& value) const {
  if (at_ >= size_) return false;
  value = data_[at_];
  return true;
}

bool Amf0Reader::ReadBigEndian(int count, std::uint32_t& value) {
  if (size_ - at_ < static_cast<std::size_t>(count)) return false;
  value = static_cast<std::uint32_t>(BigEndian(data_ + at_, count));
  at_ += static_cast<std::size_t>(count);
  return true;
}

bool Amf0Reader::ReadShortString(std::string_view& text) {
  std::uint32_t length = 0;
  // The 2-byte length has already been consumed when the body check fails.
  if (!ReadBigEndian(2, length) || size_ - at_ < length) return false;
  text = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
  at_ += length;
  return true;
}

bool Amf0Reader::ReadNumberBody(double& value) {
  if (size_ - at_ < 8) return false;
  // The 8 bytes are read as a 64-bit integer and reinterpreted bit for bit: 3F F0 00 00 00 00 00
  // 00 gives 1.0.
  value = std::bit_cast<double>(BigEndian(data_ + at_, 8));
  at_ += 8;
  return true;
}

bool Amf0Reader::EnterProperties(std::uint8_t marker) {
  // An ECMA array differs from an object only by its 4-byte count, which is skipped.
  if (marker == kEcmaArray) return Take(4);
  return marker == kObject;
}

bool Amf0Reader::SkipValue(int depth) {
  constexpr int kMaxDepth = 16;
  // Hostile nesting would otherwise recurse without bound; each object or array level adds one to
  // depth.
  if (depth > kMaxDepth) return false;
  std::uint8_t marker = 0;
  if (!ReadByte(marker)) return false;
  std::uint32_t length = 0;
  switch (marker) {
    case kNumber:
      return Take(8);
    case kBoolean:
      return Take(1);
    case kString:
      return ReadBigEndian(2, length) && Take(length);
    case kObject:
    case kEcmaArray:
      return EnterProperties(marker) && SkipProperties(depth);
    case kNull:
    case kUndefined:
      return true;
    case kReference:
      return Take(2);
    case kStrictArray:
      if (!ReadBigEndian(4, length)) return false;
      // A count up to 2^32 still ends soon on short data, since each element needs at least its
      // marker byte.
      for (std::uint32_t i = 0; i < length; ++i) {
        if (!SkipValue(depth + 1)) return false;
      }
      return true;
    case kDate:
      // A date is an 8-byte double plus a 2-byte time-zone field.
      return Take(10);
    case kLongString:
      return ReadBigEndian(4, length) && Take(length);
    default:
      return false;
  }
}

bool Amf0Reader::SkipProperties(int depth) {
  for (;;) {
    std::string_view key;
    if (!ReadShortString(key)) return false;
    // Only an empty name followed by the end marker closes the object; any other byte fails.
    if (key.empty()) {
      std::uint8_t end = 0;
      return ReadByte(end) && end == kObjectEnd;
    }
    if (!SkipValue(depth + 1)) return false;
  }
}

}  // namespace clip::mediaformat
