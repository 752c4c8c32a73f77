#pragma once
// The demonstration application: a frame with a File and Help menu and an MDI client; its
// menu opens the test windows.

#include <string>

#include "rtserver/objects/robject.h"

namespace demo {

// The frame's event callback: clicks, the close question and the menu commands.
rt::Value FRAME_PROC(rt::RObject& frame, const std::string& event, const rt::Value& argument);

// Builds the demo's frame on the connected terminal with the given event callback. An
// application that extends the demo passes its own callback and falls back to FRAME_PROC.
void setup_frame(rt::EventCallback callback = FRAME_PROC);

}  // namespace demo
