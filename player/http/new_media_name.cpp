#include "player/http/new_media_name.h"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

namespace clip::http {

std::string new_media_name() {
  // One generator per thread: it is seeded from the system once, not per name.
  thread_local boost::uuids::random_generator generator;
  const boost::uuids::uuid id = generator();
  std::array<std::uint8_t, 16> bytes{};
  std::copy(id.begin(), id.end(), bytes.begin());
  return format_media_name(bytes);
}

std::string format_media_name(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    name.push_back(kDigits[b >> 4]);
    name.push_back(kDigits[b & 0x0F]);
  }
  return name;
}

}  // namespace clip::http
