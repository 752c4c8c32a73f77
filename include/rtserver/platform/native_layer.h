#pragma once
/// @file
/// The native state that the support library holds for the binding layer: the program's
/// module instance handle and the library's private heap. Both live until the process ends.

#include <cstddef>
#include <cstdint>

/// The native handles behind the support library (the program's module, its private heap).
namespace platform::native_layer {

/// A native handle as a number; 0 for none.
using Handle = std::uintptr_t;

/// The program's own module instance handle (GetModuleHandle with no name); 0 where the
/// platform has none.
Handle module_instance();

/// Creates a growable private heap of this initial size whose failed allocations raise a
/// structured exception (HeapCreate with HEAP_GENERATE_EXCEPTIONS); 0 when it cannot be
/// created or the platform has no such heaps.
Handle create_private_heap(std::size_t initial_size);

}  // namespace platform::native_layer
