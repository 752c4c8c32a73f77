#include "rtserver/session/event_target.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rt::Value;

class Plain : public rt::Object {
public:
    std::string_view class_name() const override { return "Plain"; }
};

struct Padding {
    virtual ~Padding() = default;
    char bytes[40] = {};
};

// Class N puts N paddings before its EventTarget part, so each class has it elsewhere.
template <int N>
struct Paddings : Paddings<N - 1> {
    Padding padding;
};
template <>
struct Paddings<0> {};

template <int N>
class Target : public rt::Object, public Paddings<N>, public rt::EventTarget {
public:
    std::string_view class_name() const override { return "Target"; }
    Value terminal_id() const override { return Value(N); }
    bool has_event_callback() const override { return false; }
    Value call_event_callback(const std::string&, const Value&) override { return {}; }
};

struct Case {
    Value value;
    rt::EventTarget* expected;
};

template <int... N>
std::vector<Case> targets(std::integer_sequence<int, N...>)
{
    std::vector<Case> cases;
    (
        [&] {
            auto object = std::make_shared<Target<N>>();
            cases.push_back({Value(object), static_cast<rt::EventTarget*>(object.get())});
        }(),
        ...);
    return cases;
}

TEST(EventTargetOf, FindsTheTargetPartOfEveryClassOnEveryCall)
{
    // More classes than the answers kept, each asked twice in a row and all of them round
    // and round, so that answers are both reused and replaced.
    std::vector<Case> cases = targets(std::make_integer_sequence<int, 24>{});
    cases.push_back({Value(std::make_shared<Plain>()), nullptr});
    cases.push_back({Value(3), nullptr});
    cases.push_back({Value(), nullptr});
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            for (int ask = 0; ask < 2; ++ask) {
                rt::EventTarget* found = rt::event_target_of(c.value);
                ASSERT_EQ(found, c.expected) << "round " << round << ", ask " << ask;
                if (found) {
                    EXPECT_EQ(found->terminal_id(), c.expected->terminal_id());
                }
            }
        }
    }
}

}  // namespace
