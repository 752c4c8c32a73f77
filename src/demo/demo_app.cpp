#include "demo/demo_app.h"

// FIXME: the frame, its menu and callbacks come with the remote-object classes.

namespace demo {

void setup_frame() {}

}  // namespace demo
