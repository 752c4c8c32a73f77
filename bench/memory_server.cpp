// The server that measures heap bytes per button: the demo, with operator new counted
// (heap_counter.cpp), plus the frame command "buttons", which creates kMeasuredButtons
// buttons in a row and answers the heap bytes that each one took (object, registry slot
// and child entry). A server of its own, so that the counting allocator slows no timed
// exchange.

#include <string>

#include "demo/demo_app.h"
#include "heap_counter.h"
#include "rtserver/objects/rtsobjec.h"
#include "rtserver/session/server_program.h"

namespace {

constexpr int kMeasuredButtons = 20000;

rt::Value heap_bytes_per_button()
{
    const std::int64_t before = bench::live_heap_bytes();
    auto row = rt::make<rt::RHLayout>()->Create();
    for (int i = 0; i < kMeasuredButtons; ++i)
        row->Add(rt::make<rt::RButton>()->Create("OK"));
    return rt::Value(static_cast<double>(bench::live_heap_bytes() - before) / kMeasuredButtons);
}

rt::Value frame_events(rt::RObject& frame, const std::string& event, const rt::Value& argument)
{
    if (event == "command" && argument == rt::Value("buttons"))
        return heap_bytes_per_button();
    return demo::FRAME_PROC(frame, event, argument);
}

void setup()
{
    demo::setup_frame(frame_events);
}

}  // namespace

int main(int argc, char** argv)
{
    return rt::run_server(argc, argv, setup);
}
