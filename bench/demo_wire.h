#pragma once
// The frames a terminal sends to the demo, and what the benchmarks read in the frames it
// gets back. Decoding is for recording and checking; timed paths count frames instead.

#include <string>

#include "rtserver/runtime/value.h"
#include "rtserver/transport/frame.h"

namespace bench {

// An event on the object `tid`: ["event:" + event, tid, further...], element 2 flagged as
// an object.
std::string event_frame(const std::string& event, double tid, rt::Array further = {});
// The terminal's answer to a command that awaits one: ["return", value].
std::string reply_frame(const rt::Value& value);
// A received body with its length field in front again, as the server sent it.
std::string whole_frame(const std::string& body);

// std::runtime_error when the body does not decode.
rt::frame::DecodedBody decode(const std::string& body);
// True for a reply ("return") of the server to an event.
bool is_reply(const rt::frame::DecodedBody& decoded);

}  // namespace bench
