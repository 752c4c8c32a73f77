#include "demo/demo_app.h"

// FIXME: the frame, its menu and callbacks come with the remote-object classes.

namespace demo {

rt::Value FRAME_PROC(rt::RObject&, const std::string&, const rt::Value&)
{
    return {};
}

void setup_frame(rt::EventCallback) {}

}  // namespace demo
