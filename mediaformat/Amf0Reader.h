#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace clip::mediaformat {

// Walks AMF0 values in a script tag's payload, bounds-checked: every call that would run past the
// end, meets an unknown marker or nests deeper than any metadata needs returns false.
class Amf0Reader {
 public:
  // Value markers this reader knows.
  static constexpr std::uint8_t kNumber = 0;
  static constexpr std::uint8_t kBoolean = 1;
  static constexpr std::uint8_t kString = 2;
  static constexpr std::uint8_t kObject = 3;
  static constexpr std::uint8_t kNull = 5;
  static constexpr std::uint8_t kUndefined = 6;
  static constexpr std::uint8_t kReference = 7;
  static constexpr std::uint8_t kEcmaArray = 8;
  static constexpr std::uint8_t kObjectEnd = 9;
  static constexpr std::uint8_t kStrictArray = 10;
  static constexpr std::uint8_t kDate = 11;
  static constexpr std::uint8_t kLongString = 12;

  // Reads the size bytes at data, which must outlive the reader.
  Amf0Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Offset of the next byte to read.
  std::size_t Position() const { return at_; }
  // Steps over bytes bytes.
  bool Take(std::size_t bytes);
  // One byte, such as a value marker.
  bool ReadByte(std::uint8_t& value);
  // The next byte, left to be read.
  bool PeekByte(std::uint8_t& value) const;
  // A big-endian number of count bytes (at most 4).
  bool ReadBigEndian(int count, std::uint32_t& value);
  // A string's body after its marker, or a property name: a 16-bit length and its bytes.
  bool ReadShortString(std::string_view& text);
  // A number's body after its marker: an IEEE 754 double, big-endian.
  bool ReadNumberBody(double& value);
  // Steps over the opening of an object or ECMA array after its marker (the ECMA array's count is
  // only a hint), so that ReadShortString reads its first property name. False for other markers.
  bool EnterProperties(std::uint8_t marker);
  // Steps over one whole value, marker included.
  bool SkipValue(int depth = 0);

 private:
  // Properties up to the empty name and the object-end marker.
  bool SkipProperties(int depth);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace clip::mediaformat
