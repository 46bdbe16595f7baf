/*
 * Checks the text EncryptStatusMessage gives for each status: every status that ends a job with a
 * message box maps to its own fixed string, while kRunning, kCancelled and a value outside the
 * enum give null.
 */
#include "encrypter/EncryptMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace clip::encrypt {

namespace {

TEST(EncryptMessagesTest, EachEndedStatusHasItsTextAndTheOthersNone) {
  const struct {
    EncryptStatus status;
    const char* text;  // null: no message box
  } cases[] = {
      {EncryptStatus::kSuccess, "创建加密文件成功！"},
      {EncryptStatus::kOpenSourceFailed, "打开源文件失败，请重试"},
      {EncryptStatus::kCreateTargetFailed, "创建加密文件失败，请重试"},
      {EncryptStatus::kReadFailed, "读源文件失败，请重试"},
      {EncryptStatus::kWriteFailed, "写目标文件失败，请重试"},
      {EncryptStatus::kEncodeFailed, "加密失败! 请检查后重试"},
      {EncryptStatus::kAlreadyProtected, "源文件已经加密过，不需要重复加密！"},
      {EncryptStatus::kRunning, nullptr},
      {EncryptStatus::kCancelled, nullptr},
      {static_cast<EncryptStatus>(42), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    const char* text = EncryptStatusMessage(c.status);
    // A null expectation needs a null pointer; an empty string would not pass.
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      // ASSERT ends the test before a null pointer could be turned into a std::string on the next
      // line.
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), c.text);
    }
  }
}

}  // namespace

}  // namespace clip::encrypt
