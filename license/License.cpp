/*
 * Writes, signs, reads and checks licence files. Make builds a License with a fresh random serial
 * and the course key sealed to the viewer. Sign checks every field, renders Body and appends a
 * minisign signature whose trusted comment is "serial " plus the serial. Read splits a file at its
 * first untrusted-comment line, parses the body's lines in exactly the order Body writes them, and
 * accepts the file only when each field is in its one canonical form and the signature verifies
 * against the seller key that the body itself names.
 */
#include "license/License.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "license/AgeEnvelope.h"
#include "license/Base64.h"
#include "license/LicenseCrypto.h"
#include "license/MachineCode.h"
#include "license/MinisignSignature.h"

namespace clip::license {

namespace {

constexpr std::string_view kFirstLine = "clip license 1";
// Written for an absent right; OptionalNumber reads it back as an empty optional.
constexpr std::string_view kNone = "-";
constexpr std::string_view kUntrustedComment = "clip license";
// Length of the serial in hex digits; Make draws half as many random bytes.
constexpr std::size_t kSerialSize = 16;

// Views the text's bytes in place, for signing, verifying and Base64.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class T>
std::string Optional(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string(kNone);
}

// Accepts well-formed UTF-8 only when it holds no control character: C0 controls, DEL and U+0080
// to U+009F are refused, so a field value can never carry a line break that would split the body's
// lines.
bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      code = c;
    } else if (c >= 0xc2 && c <= 0xdf) {
      more = 1;
      code = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2;
      code = c & 0x0fu;
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3;
      code = c & 0x07u;
    } else {
      // Continuation bytes used as leads, 0xC0, 0xC1 and 0xF5 to 0xFF: the first two could only
      // begin overlong two-byte forms.
      return false;
    }
    // The whole sequence must fit before the end; a lone 0xE2 as the last byte fails here.
    if (i + more >= text.size() && more > 0) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      code = (code << 6) | (d & 0x3fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0)) return false;
    i += more + 1;
  }
  return true;
}

// One "name: value" line; false when the line is not that field.
bool Field(std::string_view& text, std::string_view name, std::string_view& value) {
  // The line must end in '\n'; on success value views into text and text moves past the line, so
  // successive calls consume the fields in order.
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(0, end);
  // An empty value ("course: " then a newline) passes here; FitText refuses it later for the text
  // fields.
  if (!line.starts_with(name) || line.size() < name.size() + 2 ||
      line.substr(name.size(), 2) != ": ") {
    return false;
  }
  value = line.substr(name.size() + 2);
  text.remove_prefix(end + 1);
  return true;
}

template <class T>
bool Number(std::string_view text, T& out) {
  // Only canonical decimal passes: no sign, no leading zero except in "0" itself, at most 19
  // digits; from_chars then refuses what overflows T, e.g. 9999999999999999999 for int64.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

template <class T>
bool OptionalNumber(std::string_view text, std::optional<T>& out) {
  // The literal "-" clears the value; anything else must be a canonical number.
  if (text == kNone) {
    out.reset();
    return true;
  }
  T value{};
  if (!Number(text, value)) return false;
  out = value;
  return true;
}

// Exactly the 16 upper-case hex digits that Make writes; lower case is refused, so a serial has
// one spelling.
bool Serial(std::string_view text) {
  if (text.size() != kSerialSize) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::optional<License> License::Make(std::string_view course,
                                     std::span<const std::uint8_t, 32> course_key,
                                     std::span<const std::uint8_t, 32> seller,
                                     std::span<const std::uint8_t, 32> viewer,
                                     std::string_view label, const LicenseRights& rights,
                                     std::int64_t now) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::uint8_t serial[kSerialSize / 2];
  // Any failure, whether in sealing or in the random source, yields nothing; mark stays at its
  // default, so Body leaves it out.
  auto envelope = AgeEnvelope::Seal(course_key, viewer);
  if (!envelope || !LicenseCrypto::Random(serial)) return std::nullopt;
  License out;
  out.course = course;
  std::copy(seller.begin(), seller.end(), out.seller.begin());
  std::copy(viewer.begin(), viewer.end(), out.viewer.begin());
  out.label = label;
  // Each random byte becomes two hex digits, high nibble first: byte 0x3C gives "3C".
  for (std::uint8_t b : serial) {
    out.serial += kHex[b >> 4];
    out.serial += kHex[b & 15];
  }
  out.issued = now;
  out.rights = rights;
  out.envelope = std::move(*envelope);
  return out;
}

bool License::OpenCourseKey(std::span<const std::uint8_t, 32> viewer_secret,
                            std::span<std::uint8_t, 32> out) const {
  // Delegates wholly to AgeEnvelope::Open on the stored envelope.
  return AgeEnvelope::Open(envelope, viewer_secret, out);
}

bool License::FitText(std::string_view text) {
  return !text.empty() && text.size() <= kMaxText && ValidUtf8(text);
}

std::string License::Body() const {
  // Field order here is the order Read demands; changing one without the other makes Read refuse
  // every licence.
  std::string text(kFirstLine);
  text += "\ncourse: " + course;
  text += "\nseller: " + MinisignSignature::PublicKeyBase64(seller);
  text += "\nviewer: " + MachineCode::Format(viewer);
  text += "\nlabel: " + label;
  text += "\nserial: " + serial;
  text += "\nissued: " + std::to_string(issued);
  text += "\nnot-before: " + Optional(rights.not_before);
  text += "\nuntil: " + Optional(rights.until);
  text += "\ndays: " + Optional(rights.days);
  text += "\nplays: " + Optional(rights.plays);
  // Pairs with Read, which refuses a default mark that is written out.
  if (mark != LicenseMark{}) text += "\nmark: " + mark.Text();
  text += "\nkey: " + Base64::Encode(AsBytes(envelope), true);
  // The trailing newline belongs to the body; Read keeps it in its body too, so the bytes signed
  // and the bytes verified match.
  text += '\n';
  return text;
}

std::optional<std::string> License::Sign(std::span<const std::uint8_t, 32> seed) const {
  std::array<std::uint8_t, 32> public_key{};
  // Every field must be writable in the form Read will accept, and the seed's public key must
  // equal seller, so Read checks the signature against the key that made it.
  if (!FitText(course) || !FitText(label) || !Serial(serial) || issued < 0 || !mark.Fits() ||
      envelope.size() != AgeEnvelope::kSize || !LicenseCrypto::Ed25519Public(seed, public_key) ||
      public_key != seller) {
    return std::nullopt;
  }
  std::string body = Body();
  // The trusted comment carries the serial a second time; Read compares it with the body's serial.
  const auto signature =
      MinisignSignature::Sign(seed, AsBytes(body), kUntrustedComment, "serial " + serial);
  if (!signature) return std::nullopt;
  return body + *signature;
}

std::optional<License> License::Read(std::string_view text) {
  // The size cap is applied before any scan or parse.
  if (text.size() > kMaxSize) return std::nullopt;
  const std::size_t signature_at = text.find("\nuntrusted comment: ");
  if (signature_at == std::string_view::npos) return std::nullopt;
  // The body ends just after the newline before the first signature line; everything after it goes
  // to MinisignSignature::Verify unchanged.
  const std::string_view body = text.substr(0, signature_at + 1);
  const std::string_view signature = text.substr(signature_at + 1);

  License out;
  std::string_view rest = body;
  std::string_view course, seller, viewer, label, serial, issued, not_before, until, days, plays,
      mark, key;
  // The header must be followed directly by a newline, so "clip license 10" is refused.
  if (!rest.starts_with(kFirstLine) || rest.size() <= kFirstLine.size() ||
      rest[kFirstLine.size()] != '\n') {
    return std::nullopt;
  }
  rest.remove_prefix(kFirstLine.size() + 1);
  // Fields are taken strictly in Body's order; a missing or reordered line fails here, and an
  // extra one leaves rest non-empty below.
  if (!Field(rest, "course", course) || !Field(rest, "seller", seller) ||
      !Field(rest, "viewer", viewer) || !Field(rest, "label", label) ||
      !Field(rest, "serial", serial) || !Field(rest, "issued", issued) ||
      !Field(rest, "not-before", not_before) || !Field(rest, "until", until) ||
      !Field(rest, "days", days) || !Field(rest, "plays", plays)) {
    return std::nullopt;
  }
  if (Field(rest, "mark", mark)) {
    const auto parsed = LicenseMark::Parse(mark);
    // The default written out is refused: each licence has one text.
    if (!parsed || *parsed == LicenseMark{}) return std::nullopt;
    out.mark = *parsed;
  }
  // Nothing may follow the key line inside the body.
  if (!Field(rest, "key", key) || !rest.empty()) return std::nullopt;
  const auto seller_key = MinisignSignature::PublicKeyFromBase64(seller);
  const auto viewer_key = MachineCode::Parse(viewer);
  const auto envelope = Base64::Decode(key, true);
  if (!FitText(course) || !FitText(label) || !Serial(serial) || !seller_key || !viewer_key ||
      viewer != MachineCode::Format(*viewer_key) || !envelope ||
      envelope->size() != AgeEnvelope::kSize || !Number(issued, out.issued) ||
      !OptionalNumber(not_before, out.rights.not_before) ||
      !OptionalNumber(until, out.rights.until) || !OptionalNumber(days, out.rights.days) ||
      !OptionalNumber(plays, out.rights.plays)) {
    return std::nullopt;
  }
  // The signature is checked against the key the licence itself names; whether that is the
  // seller of a given course is the caller's question.
  const auto comment = MinisignSignature::Verify(*seller_key, AsBytes(body), signature);
  // The trusted comment must name this body's serial, exactly as Sign wrote it.
  if (!comment || *comment != "serial " + std::string(serial)) return std::nullopt;

  // Text fields are stored only once the signature holds; the numbers and the mark were written
  // into out while parsing.
  out.course = course;
  out.seller = *seller_key;
  out.viewer = *viewer_key;
  out.label = label;
  out.serial = serial;
  out.envelope.assign(envelope->begin(), envelope->end());
  return out;
}

}  // namespace clip::license
