#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clip::remote {

// The header of one HTTP answer to a range request, as far as a ranged reader needs it. Lines
// are fed as they arrive; a new status line (the next answer after a redirect or an interim
// 1xx) starts afresh, so only the last answer's header counts. Every field comes from the
// server and is checked before use.
class RangeAnswer {
 public:
  // A Content-Range of a 206 answer (first-last/total) or of a 416 answer (*/total).
  struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> total;
  };

  // Parses a Content-Range value; nothing when it is not one this reader can trust
  // (another unit, last before first, last past the total, an unknown total).
  static std::optional<ContentRange> ParseContentRange(std::string_view value);

  // Takes one header line, with or without its line end.
  void AddLine(std::string_view line);

  // Status of the answer; 0 before a status line.
  int status() const { return status_; }
  // The range the answer carries, when it has a valid Content-Range.
  const std::optional<ContentRange>& content_range() const { return content_range_; }
  // The ETag as sent (quotes and any weak mark kept); empty when none.
  const std::string& etag() const { return etag_; }
  // The Last-Modified date as sent; empty when none.
  const std::string& last_modified() const { return last_modified_; }
  // The value to send in If-Range so that a changed file answers whole instead of in part:
  // a strong ETag, else the date; empty when the answer gives neither (a weak ETag may not
  // be used there).
  std::string Validator() const;

 private:
  int status_ = 0;
  std::optional<ContentRange> content_range_;
  std::string etag_;
  std::string last_modified_;
};

}  // namespace clip::remote
