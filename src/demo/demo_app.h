#pragma once
// The demonstration application: a frame with a menu and an MDI client.

namespace demo {

// Builds the demo's frame on the connected terminal.
void setup_frame();

}  // namespace demo
