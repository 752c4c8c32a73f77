// Objects live as long as their session: when it ends, the objects it created are freed,
// even those that refer to each other.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "rtserver/objects/rtsobjec.h"
#include "support/capture.h"

namespace {

using rt::make;
using rt::Value;
using test::capture_frames;
using test::ScriptedTerminal;

// Each case builds objects that hold each other, in a session of its own, and hands back
// the objects to watch.
struct Case {
    const char* name;
    std::function<std::vector<std::shared_ptr<rt::RObject>>()> build;
};

const Case kCases[] = {
    {"a frame and the MDI client added to it",
     [] {
         auto frame = make<rt::RFrameWindow>()->Create("T");
         frame->Add(frame->CreateMDIClient(), true);
         return std::vector<std::shared_ptr<rt::RObject>>{frame, frame->oMDIClient};
     }},
    {"a callback that holds its own object",
     [] {
         auto button = make<rt::RButton>()->Create("OK");
         button->bEvent = [button](rt::RObject&, const std::string&, const Value&) {
             return Value(button);
         };
         return std::vector<std::shared_ptr<rt::RObject>>{button};
     }},
    {"a child whose cID holds its container",
     [] {
         auto row = make<rt::RHLayout>()->Create();
         auto label = make<rt::RLabel>()->Create("x");
         row->Add(label);
         label->cID = rt::array(row);
         return std::vector<std::shared_ptr<rt::RObject>>{row, label};
     }},
    {"a dialog whose callback holds its frame",
     [] {
         auto frame = make<rt::RFrameWindow>()->Create("T");
         auto dialog = frame->Dialog("D");
         frame->bEvent = [dialog](rt::RObject&, const std::string&, const Value&) {
             return Value(dialog);
         };
         dialog->bEvent = [frame](rt::RObject&, const std::string&, const Value&) {
             return Value(frame);
         };
         return std::vector<std::shared_ptr<rt::RObject>>{frame, dialog};
     }},
};

TEST(Lifetime, ObjectsThatReferToEachOtherAreFreedWhenTheirSessionEnds)
{
    for (const Case& c : kCases) {
        std::vector<std::weak_ptr<rt::RObject>> watched;
        {
            ScriptedTerminal terminal;  // the session, for this block
            terminal.connect_server();
            capture_frames(terminal, [&] {
                for (const auto& object : c.build())
                    watched.emplace_back(object);
            });
            for (const auto& object : watched)
                EXPECT_FALSE(object.expired()) << c.name << ": the registry holds it";
        }
        for (const auto& object : watched)
            EXPECT_TRUE(object.expired()) << c.name << ": still alive after its session";
    }
}

}  // namespace
