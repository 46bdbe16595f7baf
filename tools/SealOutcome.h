#pragma once
#include <string>

#include "encrypter/EncryptStatus.h"

namespace clip::tool {

// The report line `cliptool seal` writes for one file: the file, what happened in plain
// English (with reason when one is known), and the job's status number, e.g.
// "film.flv: sealed into film.flv.frmv (status 0)".
std::string SealOutcomeLine(const std::string& path, encrypt::EncryptStatus status,
                            const std::string& reason);

}  // namespace clip::tool
