#include "demo_wire.h"

#include <stdexcept>
#include <utility>

namespace bench {

namespace {

constexpr std::uint32_t kTargetBit = 1u << 2;  // element 2, the TID, names an object

}  // namespace

std::string event_frame(const std::string& event, double tid, rt::Array further)
{
    rt::Array message{rt::Value("event:" + event), rt::Value(tid)};
    for (rt::Value& v : further)
        message.push_back(std::move(v));
    return rt::frame::encode(kTargetBit, rt::Value(std::move(message)));
}

std::string reply_frame(const rt::Value& value)
{
    return rt::frame::encode(0, rt::array("return", value));
}

std::string whole_frame(const std::string& body)
{
    std::string frame;
    rt::frame::append_le32(frame, static_cast<std::uint32_t>(body.size()));
    return frame + body;
}

rt::frame::DecodedBody decode(const std::string& body)
{
    rt::frame::DecodedBody decoded = rt::frame::decode_body(body);
    if (!decoded.error.empty())
        throw std::runtime_error("wire: the server sent a frame that does not decode: " +
                                 decoded.error);
    return decoded;
}

bool is_reply(const rt::frame::DecodedBody& decoded)
{
    return decoded.message.at(1) == rt::Value("return");
}

}  // namespace bench
