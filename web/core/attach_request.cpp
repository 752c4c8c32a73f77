/*
 * Reads a page's first message into an AttachRequest, or gives an InputRefusal with the reason.
 * The checks go from cheap to dear: size before parsing, nesting during it, then the kind, then
 * the other fields.
 */
#include "attach_request.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "gateway_settings.h"
#include "page_messages.h"
#include "session_token.h"

namespace web {

std::variant<AttachRequest, InputRefusal> parse_attach_request(std::string_view text)
{
    const auto refused = [](std::string reason) {
        return InputRefusal{std::string(messages::kAttach), std::move(reason)};
    };
    if (text.size() > kMaxPageMessageBytes)
        return refused("the message is longer than a page may send");
    // NOTE: no exceptions and no depth beyond the callback's guard: an attach is one level.
    int depth = 0;
    const auto guard = [&depth](int level, nlohmann::json::parse_event_t, nlohmann::json&) {
        depth = std::max(depth, level);
        return level <= kMaxPageMessageDepth;
    };
    // With exceptions off, malformed text comes back as a discarded value, which the next test
    // refuses along with arrays and plain values.
    const nlohmann::json message = nlohmann::json::parse(text, guard, false);
    if (message.is_discarded() || !message.is_object())
        return refused("the first message must be a JSON object");
    const auto kind = message.find(messages::kKind);
    if (kind == message.end() || !kind->is_string() || kind->get<std::string>() != messages::kAttach)
        return refused("the first message must be \"attach\"");
    AttachRequest request;
    for (const auto& item : message.items()) {
        if (item.key() == messages::kKind)
            continue;
        // One unknown field refuses the whole message. With no "token" field the loop sets
        // nothing, and the request asks for a new session.
        if (item.key() != "token")
            return refused("a field that this kind does not have");
        if (!item.value().is_string() || !SessionToken::parse(item.value().get<std::string>()))
            return refused("\"token\" is not a session's token");
        request.token = item.value().get<std::string>();
    }
    return request;
}

}  // namespace web
