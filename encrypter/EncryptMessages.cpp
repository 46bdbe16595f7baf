/*
 * Maps each finished encryption status to the UTF-8 text clipseal shows in a message box. It also
 * defines the fixed texts for a missing file, a successful decrypt and the box caption.
 */
#include "encrypter/EncryptMessages.h"

namespace clip::encrypt {

const char* const kChooseExistingFileText = "请选择存在的文件！";
const char* const kDecryptSucceededText = "解密文件成功！";
const char* const kMessageCaption = "clipseal";

const char* EncryptStatusMessage(EncryptStatus status) {
  switch (status) {
    case EncryptStatus::kSuccess:
      return "创建加密文件成功！";
    case EncryptStatus::kOpenSourceFailed:
      return "打开源文件失败，请重试";
    case EncryptStatus::kCreateTargetFailed:
      return "创建加密文件失败，请重试";
    case EncryptStatus::kReadFailed:
      return "读源文件失败，请重试";
    case EncryptStatus::kWriteFailed:
      return "写目标文件失败，请重试";
    case EncryptStatus::kEncodeFailed:
      return "加密失败! 请检查后重试";
    case EncryptStatus::kAlreadyProtected:
      return "源文件已经加密过，不需要重复加密！";
    case EncryptStatus::kUpToDate:
      return "加密文件已是最新，跳过";
    case EncryptStatus::kRunning:
    case EncryptStatus::kCancelled:
      break;
  }
  // Any value outside the enum also ends here, since the status travels as a raw 32-bit number and
  // the switch has no default.
  return nullptr;
}

}  // namespace clip::encrypt
