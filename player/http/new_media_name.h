#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace clip::http {

// A fresh media name: 32 upper-case hexadecimal digits of a new random UUID. Every
// playback registers its file under a new name, also when the file is played again.
std::string new_media_name();

// The media name for the 16 bytes of a UUID, in byte order, 2 digits each.
std::string format_media_name(const std::array<std::uint8_t, 16>& bytes);

}  // namespace clip::http
