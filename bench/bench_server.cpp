// The server that the round-trip benchmark drives: the demo, plus a button "nil" whose
// "lclick" callback returns nil (the plainest event round trip). It is built as the product
// is, with the allocator untouched: what it is timed on is what users run. Unlike rtserver it
// keeps the shared runtimes, so that valgrind can count its heap blocks (server_work.py).

#include "demo/demo_app.h"
#include "rtserver/objects/rtsobjec.h"
#include "rtserver/session/server_program.h"

namespace {

void setup()
{
    demo::setup_frame();
    auto button = rt::make<rt::RButton>()->Create("nil");
    button->RegisterEvent("lclick");
    button->bEvent = [](rt::RObject&, const std::string&, const rt::Value&) { return rt::Value(); };
}

}  // namespace

int main(int argc, char** argv)
{
    return rt::run_server(argc, argv, setup);
}
