// Planted: cliptool reaching into the window program's folder.
#include "player/shell/OpenFirstServer.h"
