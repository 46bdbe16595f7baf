#pragma once
#include <string>

#include "container/Status.h"

namespace clip::tool {

// Plain words for a failed file operation's status: the system's own text for a status
// that carries an error number, otherwise the status in hexadecimal.
std::string StatusText(container::Status status);

}  // namespace clip::tool
