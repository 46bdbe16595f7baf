#pragma once
#include <string>

#include "encrypter/EncryptStatus.h"

namespace clip::tool {

// The report line `cliptool seal` writes for one file: the file, what happened in plain
// English (with reason when one is known), and the job's status number, e.g.
// "film.flv: sealed into film.flv.frmv (status 0)". target is where the sealed copy goes
// (empty: beside path).
std::string SealOutcomeLine(const std::string& path, encrypt::EncryptStatus status,
                            const std::string& reason, const std::string& target = {});

}  // namespace clip::tool
