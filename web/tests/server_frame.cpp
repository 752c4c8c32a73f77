/*
 * Encodes a message as frame bytes: each k in `objects` sets bit k of the flags, so {2, 3} adds
 * 12.
 */
#include "server_frame.h"

#include <cstdint>

#include "rtserver/transport/frame.h"

namespace web::testing {

std::string server_frame(rt::Array message, std::initializer_list<unsigned> objects, bool await)
{
    std::uint32_t flags = await ? rt::frame::kAwaitBit : 0;
    for (const unsigned k : objects)
        flags |= 1u << k;
    return rt::frame::encode(flags, rt::Value(std::move(message)));
}

}  // namespace web::testing
