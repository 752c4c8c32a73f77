#pragma once
// The gateway holds two descriptors per session (its page's WebSocket and its server
// connection) and one per browser connection not yet attached: the soft limit on open
// files (1024 on most systems) would bound it long before its settings do.

#include <optional>
#include <string>

#include "gateway_settings.h"

namespace web {

// Raises the soft limit on open descriptors to the hard one. Returns a note for the
// operator when the hard limit cannot hold what the settings allow, nothing otherwise.
std::optional<std::string> raise_descriptor_limit(const GatewaySettings& settings);

}  // namespace web
