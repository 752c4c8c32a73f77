#pragma once
// A frame as an application's server writes it, for tests that play the server.

#include <initializer_list>
#include <string>

#include "rtserver/runtime/value.h"

namespace web::testing {

// `objects` are the elements (from 1) that are TIDs; `await` sets the await bit.
std::string server_frame(rt::Array message, std::initializer_list<unsigned> objects = {}, bool await = false);

}  // namespace web::testing
