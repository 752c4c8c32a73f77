#pragma once
// The box that tells the user a send or receive on the connection failed.

namespace rt {

// Shows the "Connection failure: " box with the last socket error and the five innermost
// active routines above it, and returns when the user has closed it.
void SOCKET_ERROR();

}  // namespace rt
