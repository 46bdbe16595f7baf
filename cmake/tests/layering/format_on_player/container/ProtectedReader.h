// Planted: the format reaching up into the player.
#include "player/media/media_registry.h"
