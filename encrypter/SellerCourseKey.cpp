/*
 * Finds a course's key in the seller's keyring. The course name is checked first, then the keyring
 * file is read and opened with the password. A course the keyring lacks is added, and the keyring
 * is resealed and written back before the key is copied out with the seller's public key. Each
 * failure becomes a Result, and ResultText gives its message.
 */
#include "encrypter/SellerCourseKey.h"

#include "license/License.h"
#include "license/LicenseFiles.h"
#include "license/SellerKeyring.h"

namespace clip::encrypt {

using license::SellerKeyring;

const std::uint8_t SellerCourseKey::kKeyringLogN = SellerKeyring::kLogN;

std::string SellerCourseKey::KeyringPath() {
  return license::LicenseFiles::KeyringPath();
}

SellerCourseKey::Result SellerCourseKey::Load(const std::string& keyring_path,
                                              const container::SecretBytes& password,
                                              const std::string& course, SellerCourseKey* out,
                                              std::uint8_t log_n) {
  // Checked before the keyring is opened: scrypt is slow, and a name no licence can carry
  // would only add a useless course to the keyring.
  if (!license::License::FitText(course)) return Result::kBadCourseName;
  // Any empty result from Read is reported as kNoKeyring.
  const auto file = license::LicenseFiles::Read(keyring_path, SellerKeyring::kMaxFileSize);
  if (!file) return Result::kNoKeyring;
  SellerKeyring ring;
  switch (ring.Open(*file, password)) {
    case SellerKeyring::Result::kOk:
      break;
    case SellerKeyring::Result::kWrongPassword:
      return Result::kWrongPassword;
    case SellerKeyring::Result::kDamaged:
      return Result::kDamaged;
  }
  // Looked up without adding first; the course is added only when absent, and a refused addition
  // means the name is unusable.
  if (ring.CourseKey(course, false) == nullptr) {
    if (ring.CourseKey(course, true) == nullptr) return Result::kBadCourseName;
    // The new key is handed out only after the resealed keyring is saved; an empty seal or a
    // failed write ends with kSaveFailed.
    const std::string sealed = ring.Seal(password, log_n);
    if (sealed.empty() || !license::LicenseFiles::WritePrivate(keyring_path, sealed)) {
      return Result::kSaveFailed;
    }
  }
  // Looked up again so a just-added course is found the same way; absence here means the keyring
  // does not hold what it just accepted.
  const container::SecretBytes* found = ring.CourseKey(course, false);
  if (found == nullptr) return Result::kDamaged;
  out->course = course;
  // A copy, since ring and the secrets it holds end with this call.
  out->key = found->Copy();
  out->seller = ring.public_key();
  return Result::kOk;
}

const char* SellerCourseKey::ResultText(Result result) {
  switch (result) {
    case Result::kOk:
      return "";
    case Result::kNoKeyring:
      return "没有卖家密钥环（用 cliptool seller init 创建）";
    case Result::kWrongPassword:
      return "密钥环密码不对，未加密任何文件";
    case Result::kDamaged:
      return "密钥环已损坏，未加密任何文件";
    case Result::kBadCourseName:
      return "课程名称须为 1 至 256 字节、不含控制字符";
    case Result::kSaveFailed:
      return "无法把新课程写入密钥环，未加密任何文件";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace clip::encrypt
