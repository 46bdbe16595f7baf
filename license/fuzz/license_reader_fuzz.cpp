// Feeds arbitrary bytes to the licence reader, to the envelope and state readers behind it,
// and to the header of a licensed file, which names the course a licence must be for. Whatever
// reads must have been signed by the key it names; a licence that reads is written back to the very
// same text, or the reader accepted something the writer never writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "container/SealedKey.h"
#include "license/AgeEnvelope.h"
#include "license/License.h"
#include "license/MachineCode.h"
#include "license/ViewerState.h"
#include "license/WipedArray.h"

using namespace clip::license;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto license = License::Read(text)) {
    const std::string body = license->Body();
    if (text.substr(0, body.size()) != body) std::abort();
  }
  (void)MachineCode::Parse(text);
  SecretKey key;
  (void)ViewerState::Read(text, key.span());
  SecretKey out;
  (void)AgeEnvelope::Open(text, key.span(), out.span());
  clip::container::SealedKey sealed;
  (void)clip::container::SealedKey::UnlockLicensed(data, size, key.span(), &sealed);
  return 0;
}
