#pragma once
#include <ostream>

namespace clip::tool {

// Ends a command's use of standard output: flushes what the streams still hold and
// closes the descriptor, so that a full disk or a failing device is seen even when
// every earlier write only filled a buffer. Returns the command's status, or 1 when
// standard output failed (with a message on err, except when its reader went away,
// which is not worth one).
int FinishStandardOutput(int status, std::ostream& err);

}  // namespace clip::tool
