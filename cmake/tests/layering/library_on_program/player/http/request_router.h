// Planted: a library reaching up into a program.
#include "tools/ServeCommand.h"
