#pragma once
#include "encrypter/EncryptStatus.h"

namespace clip::encrypt {

// The texts clipseal shows in its message boxes (UTF-8).

// Shown when the path box is empty or names nothing that exists.
extern const char* const kChooseExistingFileText;
// Shown after the decrypt command succeeded.
extern const char* const kDecryptSucceededText;
// The caption of every message box: the application's name.
extern const char* const kMessageCaption;

// The message for a finished job's status, or null when nothing is to be shown
// (still running, or cancelled).
const char* EncryptStatusMessage(EncryptStatus status);

}  // namespace clip::encrypt
