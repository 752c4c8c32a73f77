#include "rtserver/platform/native_layer.h"

namespace platform::native_layer {

// NOTE: POSIX programs have neither module instance handles nor private heaps; the binding
// layer that uses them exists only on Windows.

Handle module_instance()
{
    return 0;
}

Handle create_private_heap(std::size_t)
{
    return 0;
}

}  // namespace platform::native_layer
