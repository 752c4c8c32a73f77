#include "rtserver/platform/native_layer.h"

#include <windows.h>

namespace platform::native_layer {

Handle module_instance()
{
    return reinterpret_cast<Handle>(GetModuleHandleA(nullptr));
}

Handle create_private_heap(std::size_t initial_size)
{
    // A maximum of 0 lets the heap grow; failed allocations raise exceptions.
    return reinterpret_cast<Handle>(HeapCreate(HEAP_GENERATE_EXCEPTIONS, initial_size, 0));
}

}  // namespace platform::native_layer
