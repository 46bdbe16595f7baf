#pragma once

namespace clip::shell {

// Sets the web engine's environment switches that the player is measured with. The engine
// reads them when its first view starts, so this runs before any view exists; a value the
// user has set already is kept.
void SetWebEngineEnvironment();

}  // namespace clip::shell
