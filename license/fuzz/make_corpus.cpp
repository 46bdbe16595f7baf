// Writes the seed corpus of license_reader_fuzz into the folder given: a licence with every
// right, one without any, a state file, an envelope, a 机器码 and a licensed file.
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "container/SealedWriter.h"
#include "license/License.h"
#include "license/LicenseCrypto.h"
#include "license/MachineCode.h"
#include "license/ViewerState.h"
#include "license/WipedArray.h"

using namespace clip::license;

namespace {

// Writes the bytes to dir/name as they are and returns no result.
void Put(const std::string& dir, const char* name, std::string_view bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // The program exits with 2 for a wrong argument count and with 1 for any crypto or sealing
  // failure.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  SecretKey seed, course_key, viewer_secret;
  std::array<std::uint8_t, 32> seller{}, viewer{};
  if (!LicenseCrypto::Random(seed.span()) || !LicenseCrypto::Random(course_key.span()) ||
      !LicenseCrypto::Random(viewer_secret.span()) ||
      !LicenseCrypto::Ed25519Public(seed.span(), seller) ||
      !LicenseCrypto::X25519Public(viewer_secret.span(), viewer)) {
    return 1;
  }
  // All four rights are set so the full seed carries every optional rights field. The bare licence
  // passes none and an issue time of 0.
  LicenseRights all;
  all.not_before = 1'700'000'000;
  all.until = 1'900'000'000;
  all.days = 30;
  all.plays = 12;
  const auto full = License::Make("Go 入门", course_key.span(), seller, viewer, "张三 138****1234",
                                  all, 1'750'000'000);
  const auto bare = License::Make("c", course_key.span(), seller, viewer, "x", {}, 0);
  if (!full || !bare) return 1;
  // value_or("") leaves an empty seed if signing fails.
  Put(dir, "license-full", full->Sign(seed.span()).value_or(""));
  Put(dir, "license-bare", bare->Sign(seed.span()).value_or(""));
  Put(dir, "envelope", full->envelope);
  Put(dir, "machine-code", MachineCode::Format(viewer));
  ViewerState state;
  state.RecordPlay(full->serial, 1'750'000'000);
  // SecretKey starts zero-filled, as the fuzzer's key does, so this state's MAC holds there and
  // the seed reaches the line parser.
  SecretKey zero;
  Put(dir, "state", state.Write(zero.span()));
  clip::container::SealedWriter writer;
  const std::string media = "FLV media";
  // 9 is media.size(). SealedSize gives room for the sealed chunks, and placed reports how much of
  // that room was used.
  std::string sealed(clip::container::SealedWriter::SealedSize(9), '\0');
  std::uint32_t placed = 0;
  // The writer is driven in order: Prepare with the plaintext size, WrapForCourse with the full
  // licence's course and seller, then SealChunks.
  if (writer.Prepare(media.size()) != clip::container::SealedResult::kOk ||
      writer.WrapForCourse(course_key.span(), "Go 入门", seller) !=
          clip::container::SealedResult::kOk ||
      !writer.SealChunks(0, reinterpret_cast<const std::uint8_t*>(media.data()), 9,
                         reinterpret_cast<std::uint8_t*>(sealed.data()), &placed)) {
    return 1;
  }
  // A licensed file is the header followed by the sealed chunks, which is the form UnlockLicensed
  // is fed.
  Put(dir, "licensed-file",
      std::string(reinterpret_cast<const char*>(writer.header_bytes()), writer.header_size()) +
          sealed.substr(0, placed));
  return 0;
}
