#pragma once
// The page's first message on a new WebSocket: which session it wants. A page that starts
// sends {"kind": "attach"}; one that comes back (a reload, a dropped connection) sends
// {"kind": "attach", "token": "..."} with the token its "session" message gave it. The
// token travels in a message, not in the WebSocket's address, so that no front or proxy
// that logs addresses ever writes it down. Untrusted input, checked as page_input.h checks
// the rest.
//
//     auto read = parse_attach_request(first_message);
//     if (auto* request = std::get_if<AttachRequest>(&read)) ... request->token

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "page_input.h"

namespace web {

struct AttachRequest {
    // The token presented; nothing for a new session. Only its form is checked here.
    std::optional<std::string> token;
};

[[nodiscard]] std::variant<AttachRequest, InputRefusal> parse_attach_request(std::string_view text);

}  // namespace web
