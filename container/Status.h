#pragma once
#include <cstdint>

namespace clip::container {

// 32-bit outcome codes shared by the file wrapper and its callers, in the
// "severity bit + facility + code" form that stored statuses and callers expect.
using Status = std::uint32_t;

inline constexpr Status kStatusOk = 0;
// A null buffer or a zero count.
inline constexpr Status kStatusInvalidArgument = 0x80070057u;
// A failure with no more precise system error.
inline constexpr Status kStatusFail = 0x80004005u;

// Data that failed its authentication check (EBADMSG folded as below): damaged or forged.
inline constexpr Status kStatusDataDamaged = 0x8007004Au;

// Folds a system error number into a status: 0x80070000 | (errno & 0xFFFF).
constexpr Status StatusFromErrno(int error) {
  return error > 0 ? (0x80070000u | (static_cast<Status>(error) & 0xFFFFu))
                   : static_cast<Status>(error);
}

}  // namespace clip::container
